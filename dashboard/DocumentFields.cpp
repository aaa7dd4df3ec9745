#include "DocumentFields.h"

#include <deque>
#include <stdexcept>

#include "MongoSupport.h"
#include "platform/Text.h"

namespace veltor::dashboard {

namespace {

// The value at AIter as the local engine loads it; AConverted keeps the
// texts made here (an ObjectId, a decimal) until the row is loaded.
void ReadValue(bson_iter_t AIter, platform::TFieldView& AField,
               std::deque<std::string>& AConverted) {
  using TKind = platform::TFieldView::TKind;
  switch (bson_iter_type(&AIter)) {
    case BSON_TYPE_UTF8: {
      uint32_t Length = 0;
      const char* Text = bson_iter_utf8(&AIter, &Length);
      AField.Kind = TKind::Text;
      AField.Text = std::string_view(Text, Length);
      break;
    }
    case BSON_TYPE_INT32:
      AField.Kind = TKind::Integer;
      AField.Integer = bson_iter_int32(&AIter);
      break;
    case BSON_TYPE_INT64:
      AField.Kind = TKind::Integer;
      AField.Integer = bson_iter_int64(&AIter);
      break;
    case BSON_TYPE_DOUBLE:
      AField.Kind = TKind::Real;
      AField.Real = bson_iter_double(&AIter);
      break;
    case BSON_TYPE_BOOL:
      AField.Kind = TKind::Integer;
      AField.Integer = bson_iter_bool(&AIter) ? 1 : 0;
      break;
    case BSON_TYPE_OID: {
      char Hex[25];
      bson_oid_to_string(bson_iter_oid(&AIter), Hex);
      AField.Kind = TKind::Text;
      AField.Text = AConverted.emplace_back(Hex, 24);
      break;
    }
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t Value;
      bson_iter_decimal128(&AIter, &Value);
      char Text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&Value, Text);
      AField.Kind = TKind::Text;
      AField.Text = AConverted.emplace_back(Text);
      break;
    }
    default:
      break;  // anything else loads as null
  }
}

// The fields of ADocument that AWanted names, named as AWanted spells them:
// the dashboard may send a name in another letter case. Where a document
// has a name in two spellings, the wanted one wins.
void ReadFields(const bson_t& ADocument, std::span<const char* const> AWanted,
                std::vector<platform::TFieldView>& AFields, std::deque<std::string>& AConverted) {
  AFields.clear();
  AConverted.clear();
  std::vector<std::size_t> Slot(AWanted.size(), 0);  // 1 + its index in AFields
  std::vector<bool> Exact(AWanted.size(), false);
  bson_iter_t Iter;
  if (!bson_iter_init(&Iter, &ADocument)) throw std::runtime_error("A document cannot be read");
  while (bson_iter_next(&Iter)) {
    const std::string_view Key(bson_iter_key(&Iter), bson_iter_key_len(&Iter));
    if (Key == "_id") {
      AFields.emplace_back().Name = "_id";
      ReadValue(Iter, AFields.back(), AConverted);
      continue;
    }
    std::size_t I = 0;
    for (const char* Name : AWanted) {
      if (SameText(Key, Name)) break;
      ++I;
    }
    if (I == AWanted.size()) continue;
    const char* Name = AWanted[I];
    const bool IsExact = Key == Name;
    if (Slot[I] != 0 && (Exact[I] || !IsExact)) continue;
    if (Slot[I] == 0) {
      AFields.emplace_back();
      Slot[I] = AFields.size();
    }
    platform::TFieldView& Field = AFields[Slot[I] - 1];
    Field = {};
    Field.Name = Name;
    Exact[I] = IsExact;
    ReadValue(Iter, Field, AConverted);
  }
}

}  // namespace

void ForEachDocumentFields(
    ThwMongo& AhwMongo, const std::string& ACollection, std::span<const char* const> AWanted,
    const std::function<void(const std::vector<platform::TFieldView>&)>& AVisit) {
  TLocalBson All;
  std::vector<platform::TFieldView> Fields;
  std::deque<std::string> Converted;
  AhwMongo.FindDocuments(kDashboardDatabase, ACollection, All.Get(), [&](const bson_t& ADocument) {
    ReadFields(ADocument, AWanted, Fields, Converted);
    AVisit(Fields);
  });
}

}  // namespace veltor::dashboard
