#pragma once
// The usage data record: one line per device event in one file per day, kept when the
// setting data_logger is "ENABLED". logData may be called from any thread.
#include <cstdint>
#include <string>

namespace ulvor::ulvorlink {

enum DataLoggerEvent : std::uint8_t {
  EVT_DEVICE_CONNECT = 0,
  EVT_DEVICE_DISCONNECT = 1,
  EVT_CALL_RECORD = 2,
};

class IDataLogger {
 public:
  virtual ~IDataLogger() = default;
  // Appends "<local time>,<event name>,<data>" to the day's file. False when the folder
  // cannot be had or the day's file is full; true otherwise (also when switched off).
  // Raises std::out_of_range for an event outside the enumeration.
  virtual bool logData(DataLoggerEvent event, const std::string& data) = 0;
};

}  // namespace ulvor::ulvorlink
