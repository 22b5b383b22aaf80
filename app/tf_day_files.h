// The record files of one day of a copied TF card, from the day's minute map:
// what the time line shows and what play starts from.
#pragma once

#include <vector>

#include "streams/tf_card_layout.h"
#include "vqSDK/VlrNetSDK/qn_net_sdk.h"

// More than a day's minutes never come from one map; the bound keeps the
// list within what the time line takes.
inline constexpr int kTfDayFileLimit = 1500;

// One entry per recorded minute (its first 10-second slot marked, whatever
// snapshots it also holds), from
// hh:mm:00 to hh:mm:59 of the given day, in time order.
std::vector<QN_NET_REMOTE_FILE> TfDayRecordFiles(const streams::VQ_TF_DAY_MAP& map, int year, int month, int day);
