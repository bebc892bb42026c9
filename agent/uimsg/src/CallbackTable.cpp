#include "CallbackTable.h"

#include <initializer_list>

namespace ulvor::ulvorlink::uimsg {
namespace {

struct Row {
  CallbackKind kind;
  std::initializer_list<int> ids;
};

// One row per kind; ids not listed send nothing.
const Row kRows[] = {
    {CallbackKind::UpdateSuccess, {0}},
    {CallbackKind::UpdateFailure, {1, 4, 5, 13, 14, 15, 20, 22, 24, 2106}},
    {CallbackKind::UpdateProgress, {2, 2044}},
    {CallbackKind::ProgressData, {6}},
    {CallbackKind::ProgressEmpty, {7}},
    {CallbackKind::DeviceDetails, {2002}},
    {CallbackKind::ShutdownDone, {2004}},
    {CallbackKind::ForceUpdate, {2008, 2009}},
    {CallbackKind::DeviceIdObject, {2010, 2021, 2080}},
    {CallbackKind::EmptyObject, {2011, 2012, 2013, 2014, 2015, 2016, 2017, 2025, 2026, 2027, 2030, 2037, 2087, 2090,
                                 2092, 2095, 2097, 2098, 2100, 2110}},
    {CallbackKind::StateObject, {2028, 2038}},
    {CallbackKind::UserSetObject, {2031}},
    {CallbackKind::ToggleStatus, {2032}},
    {CallbackKind::UiElementStatus, {2035, 2116}},
    {CallbackKind::RawData, {2067, 2076, 2078, 2079, 2081, 2083, 2085, 2086, 2089, 2091, 2093, 2101, 2102, 2114, 2115}},
    {CallbackKind::NoticeEmpty, {2111, 2112}},
};

const std::map<int, int> kUpdateSuccessTypeMap = {{0, 1}};
const std::map<int, int> kUpdateFailureTypeMap = {{1, 4},   {4, 12},  {5, 11},  {13, 1},  {14, 13},
                                                  {15, 14}, {20, 15}, {22, 16}, {24, 17}, {2045, 2}};
const std::map<int, int> kUpdateProgressEventMap = {{2, 19}, {2044, 1}, {6, 23}, {7, 24}};

int lookUp(const std::map<int, int>& table, int id) {
  const auto it = table.find(id);
  return it == table.end() ? 0 : it->second;
}

}  // namespace

CallbackKind callbackKind(int id) {
  for (const auto& row : kRows)
    for (const int listed : row.ids)
      if (listed == id) return row.kind;
  return CallbackKind::None;
}

int updateSuccessType(int id) { return lookUp(kUpdateSuccessTypeMap, id); }
int updateFailureType(int id) { return lookUp(kUpdateFailureTypeMap, id); }
int updateProgressEvent(int id) { return lookUp(kUpdateProgressEventMap, id); }

}  // namespace ulvor::ulvorlink::uimsg
