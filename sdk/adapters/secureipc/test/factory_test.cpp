// The factory is tested end to end with the client peer; see e2e_test.cpp.
