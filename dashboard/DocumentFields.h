// The documents of a collection as rows: the fields a reader wants, as the
// local engine loads them, so that no reader outside the dashboard client
// handles the driver's types.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "hwMongo.h"
#include "platform/sqlite/LocalEngine.h"

namespace veltor::dashboard {

// Every document of ACollection in the dashboard database, handed to
// AVisit as its "_id" and the fields AWanted names (matched in any letter
// case, a field spelt as wanted winning over another spelling): a text, a
// number, a logical value as 1 or 0, an ObjectId or a decimal as its text,
// anything else as null. The fields handed are valid during the call.
void ForEachDocumentFields(
    ThwMongo& AhwMongo, const std::string& ACollection, std::span<const char* const> AWanted,
    const std::function<void(const std::vector<platform::TFieldView>&)>& AVisit);

}  // namespace veltor::dashboard
