// The read form of the dashboard's documents: any BSON document the server
// could send gives its fields' texts and its JSON, or is refused.
#include <bson/bson.h>

#include <cstdint>
#include <string>

#include "dashboard/MongoSupport.h"

namespace {
void Walk(bson_iter_t& AIter, int ADepth) {
  while (bson_iter_next(&AIter)) {
    (void)veltor::dashboard::FieldText(AIter);
    (void)veltor::dashboard::BsonTypeName(bson_iter_type(&AIter));
    bson_iter_t Child;
    if (ADepth < 8 && (BSON_ITER_HOLDS_DOCUMENT(&AIter) || BSON_ITER_HOLDS_ARRAY(&AIter)) &&
        bson_iter_recurse(&AIter, &Child)) {
      Walk(Child, ADepth + 1);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize) {
  bson_t Document;
  if (!bson_init_static(&Document, AData, ASize)) return 0;
  if (!bson_validate(&Document, BSON_VALIDATE_NONE, nullptr)) return 0;
  bson_iter_t Iter;
  if (bson_iter_init(&Iter, &Document)) Walk(Iter, 0);
  (void)veltor::dashboard::DocumentJson(&Document);
  bson_iter_t Find;
  bson_iter_t Found;
  if (bson_iter_init(&Find, &Document)) {
    (void)bson_iter_find_descendant(&Find, "ZelkWin3_Module.Age.Check", &Found);
  }
  return 0;
}
