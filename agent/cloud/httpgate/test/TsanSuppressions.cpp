// ThreadSanitizer reads these when the tests run under it. A failed cpprest task keeps
// its exception in an exception_ptr whose reference count lives in the uninstrumented
// C++ runtime, so the last release of an exception raised on a library thread and read
// on the caller's looks like a race to TSan. Nothing else is suppressed.
extern "C" const char* __tsan_default_suppressions() {
  return "race:pplx::details::_ExceptionHolder::~_ExceptionHolder\n"
         "race:std::__exception_ptr::exception_ptr::_M_release\n";
}
