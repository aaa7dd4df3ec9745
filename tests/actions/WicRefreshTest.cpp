// The WIC product list refresh from the dashboard's collections into the
// store database.
#include <gtest/gtest.h>

#include "support/CycleFixture.h"

namespace veltor {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Every test here runs once for each store transport. The constructor leaves one old row in each
// table, so a test can tell a replaced table, where the old row is gone, from a kept one, where it
// is still the only row.
class WicRefreshTest : public testing_support::CycleFixture,
                       public testing::WithParamInterface<testing_support::TStoreTransport> {
 protected:
  WicRefreshTest() {
    UseTransport(GetParam());
    testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add", R"(
      INSERT INTO WicCat (LineID, CatCode, UOM) VALUES ('old-cat', 1, 'OZ');
      INSERT INTO WicApl (LineID, UPC, Description) VALUES ('old-apl', '000', 'Old cereal');
    )");
  }

  // Documents go straight into the dashboard's collection, past the code under test. An ASSERT in
  // here returns from this helper only, so after a failed insert the calling test is marked as
  // failed but still runs on with fewer documents.
  void Insert(const char* ACollection, const std::vector<std::string>& AJsonDocuments) {
    dashboard::TCollection Target(Collection(ACollection));
    for (const auto& Json : AJsonDocuments) {
      bson_error_t Error;
      // Unreadable JSON gives a null document and fills Error, which is why the pointer is checked
      // before the insert uses it.
      dashboard::TBson Document(bson_new_from_json(reinterpret_cast<const uint8_t*>(Json.data()),
                                                   static_cast<ssize_t>(Json.size()), &Error));
      ASSERT_TRUE(Document) << Error.message;
      ASSERT_TRUE(
          mongoc_collection_insert_one(Target.get(), Document.get(), nullptr, nullptr, &Error))
          << Error.message;
    }
  }

  // Every column comes back as text, so the expected rows are written as strings whatever the
  // column's type. All rows are copied into Result before the connections are closed, since Query
  // is only a reference handed out by StoreDatabase.
  TRows Rows(const std::string& ASql) {
    auto& Query = StoreDatabase.Query(ASql);
    Query.Open();
    TRows Result;
    for (; !Query.Eof(); Query.Next()) {
      std::vector<std::string> Row;
      for (std::size_t I = 0; I < Query.FieldCount(); ++I) Row.push_back(Query.AsString(I));
      Result.push_back(Row);
    }
    StoreDatabase.CloseConnections();
    return Result;
  }
};

TEST_P(WicRefreshTest, TheActionReplacesBothTablesWithTheCollections) {
  // The position of a unit is also its SubCategoryCode, so ordering by SubCatCode below returns
  // the rows in this order.
  const char* Units[] = {"DOZEN",   "JAR",    "OUNCE",  "CONTAINER", "CASH VALUE BENEFIT(CVB)",
                         "PACKAGE", "BOTTLE", "GALLON", "LITRE"};
  std::vector<std::string> Categories;
  // The counter supplies the last of the 24 hex digits of the object id. It has to stay a single
  // digit: a two-digit value would make 25, which is no valid id.
  for (int I = 0; I < 9; ++I) {
    Categories.push_back(R"({"_id": {"$oid": "00000000000000000000000)" + std::to_string(I) +
                         R"("}, "CategoryCode": 2, "SubCategoryCode": )" + std::to_string(I) +
                         R"(, "CategoryDescription": "Milk", "SubCategoryDescription": "Sub )" +
                         std::to_string(I) + R"(", "BenefitUnitDescription": ")" + Units[I] +
                         "\"}");
  }
  Insert("OrvelWicCat", Categories);
  // The three products cover a complete document, one with fields missing, and one whose data
  // length is a string and which carries an array that no statement reads.
  Insert("OrvelWicAPL",
         {R"({"_id": {"$oid": "0000000000000000000000a1"}, "UPC_PLU": "00000012345678905",)"
          R"( "UPC_UPLDataLength": 12, "CategoryCode": 2, "SubCategoryCode": 1,)"
          R"( "CategoryDescription": "Milk", "SubCategoryDescription": "Whole",)"
          R"( "ItemDescription": "Whole milk 1 gal", "BenefitQuantity": 250,)"
          R"( "UnitOfMeasure": "GAL", "PurchaseIndicator": "1"})",
          R"({"_id": {"$oid": "0000000000000000000000a2"}, "UPC_PLU": "00000012345678912",)"
          R"( "CategoryCode": 2, "ItemDescription": "Skim milk", "BenefitQuantity": 100.5,)"
          R"( "PurchaseIndicator": "0"})",
          R"({"_id": {"$oid": "0000000000000000000000a3"}, "UPC_PLU": "12345",)"
          R"( "UPC_UPLDataLength": "16", "ItemDescription": "Bread", "Extra": [1, 2]})"});

  // The action is only posted here; the following cycle picks it up, runs it, moves its name to
  // last_action and empties the action field. An empty last_action_result stands for success.
  Post({{"action", "UpdateWicAPL"}, {"action_value", "now"}});
  Cycle();
  EXPECT_TRUE(Log.WithoutActionRecord().empty()) << testing::PrintToString(LogTexts());
  EXPECT_EQ(Field("last_action"), "UpdateWicAPL");
  EXPECT_EQ(Field("last_action_result"), "");
  EXPECT_EQ(Field("action"), "");

  // Known units are shortened, as OUNCE to OZ, while LITRE arrives unchanged. The rows are
  // compared in sequence, so the query needs its Order By.
  EXPECT_EQ(Rows("Select LineID, CatCode, SubCatCode, Category, SubCategory, UOM From WicCat "
                 "Order By SubCatCode"),
            (TRows{{"000000000000000000000000", "2", "0", "Milk", "Sub 0", "DOZ"},
                   {"000000000000000000000001", "2", "1", "Milk", "Sub 1", "JAR"},
                   {"000000000000000000000002", "2", "2", "Milk", "Sub 2", "OZ"},
                   {"000000000000000000000003", "2", "3", "Milk", "Sub 3", "CNT"},
                   {"000000000000000000000004", "2", "4", "Milk", "Sub 4", "$$$"},
                   {"000000000000000000000005", "2", "5", "Milk", "Sub 5", "PCK"},
                   {"000000000000000000000006", "2", "6", "Milk", "Sub 6", "BTL"},
                   {"000000000000000000000007", "2", "7", "Milk", "Sub 7", "GAL"},
                   {"000000000000000000000008", "2", "8", "Milk", "Sub 8", "LITRE"}}));
  // The UPC keeps one character more than the data length, counted from the right: length 12
  // leaves the last 13 of the 17 digits, 0012345678905. The shorter 12345 stays whole. Size is the
  // quantity divided by 100, so 250 gives 2.5, 100.5 gives 1.005 and a missing quantity gives 0.
  EXPECT_EQ(
      Rows("Select LineID, UPC, CatCode, SubCatCode, Category, SubCategory, Description, "
           "Size, UOM, Broad From WicApl Order By LineID"),
      (TRows{{"0000000000000000000000a1", "0012345678905", "2", "1", "Milk", "Whole",
              "Whole milk 1 gal", "2.5", "GAL", "True"},
             // No data length: the UPC, like every missing field, takes the default.
             {"0000000000000000000000a2", "", "2", "", "", "", "Skim milk", "1.005", "", "False"},
             {"0000000000000000000000a3", "12345", "", "", "", "", "Bread", "0", "", "False"}}));
}

// A list exported with number typing marks broad items as 1 or 1.0; a
// field name may come in any letter case (and in two, where the
// statement's own spelling wins).
TEST_P(WicRefreshTest, BroadItemsAreFoundWhateverTheIndicatorsTypeAndNamesAreCaseBlind) {
  // The first document has the code in two spellings, 6 and 5, and the 5 under the statement's own
  // spelling must win. The second has other spellings only, so its 8 is found by ignoring the
  // letter case.
  Insert("OrvelWicCat",
         {R"({"categorycode": 6, "CategoryCode": 5, "SubCategoryCode": 0, "CategoryDescription":)"
          R"( "Eggs", "SubCategoryDescription": "Any", "BenefitUnitDescription": "OUNCE"})",
          R"({"categorycode": 8, "SUBCATEGORYCODE": 0, "categoryDescription": "Milk",)"
          R"( "subcategorydescription": "Any", "benefitunitdescription": "OUNCE"})"});
  // The first text of each pair is raw JSON, quotes included, so that the type of the value varies
  // as well as the value; the second is what the store's Broad column must hold.
  const std::vector<std::pair<std::string, std::string>> Indicators = {
      {R"("1")", "True"}, {"1", "True"},       {"1.0", "True"},
      {"true", "True"},   {R"(" 1")", "True"}, {R"("0")", "False"},
      {"0", "False"},     {R"("Y")", "False"}, {R"("")", "False"}};
  std::vector<std::string> Products;
  // The index ends the UPC, and a data length of 1 keeps two characters, so the products get 00 to
  // 08. Ordering by UPC therefore returns them in the order of Indicators, which the comparison by
  // index relies on.
  for (std::size_t I = 0; I < Indicators.size(); ++I) {
    Products.push_back(R"({"UPC_PLU": "0000000000000000)" + std::to_string(I) +
                       R"(", "UPC_UPLDataLength": 1, "CategoryCode": 5, "SubCategoryCode": 0,)"
                       R"( "CategoryDescription": "Eggs", "SubCategoryDescription": "Any",)"
                       R"( "ItemDescription": "item", "BenefitQuantity": 100, "UnitOfMeasure":)"
                       R"( "DOZ", "PurchaseIndicator": )" +
                       Indicators[I].first + "}");
  }
  Insert("OrvelWicAPL", Products);
  Post({{"action", "UpdateWicAPL"}, {"action_value", "x"}});
  Cycle();
  EXPECT_EQ(Field("last_action_result"), "");
  EXPECT_EQ(Rows("Select CatCode, Category From WicCat Order By CatCode"),
            (TRows{{"5", "Eggs"}, {"8", "Milk"}}));
  const auto Broad = Rows("Select UPC, Broad From WicApl Order By UPC");
  // This must stop the test on a mismatch, because the loop below indexes Broad by the positions
  // of Indicators.
  ASSERT_EQ(Broad.size(), Indicators.size());
  for (std::size_t I = 0; I < Indicators.size(); ++I) {
    EXPECT_EQ(Broad[I][1], Indicators[I].second) << Indicators[I].first;
  }
}

// Only the fields the statements read are loaded: documents that carry
// more fields than a SQLite table can have columns (2,000) still refresh.
TEST_P(WicRefreshTest, FieldsTheStatementsDoNotReadAreNotLoaded) {
  std::string Wide = R"({"CategoryCode": 7, "SubCategoryCode": 0, "CategoryDescription": "C",)"
                     R"( "SubCategoryDescription": "S", "BenefitUnitDescription": "OUNCE")";
  // With 2,100 extra fields a table built from the whole document would go past the column limit.
  // The closing brace is added only at the insert.
  for (int I = 0; I < 2100; ++I) Wide += R"(, "Other)" + std::to_string(I) + R"(": "x")";
  Insert("OrvelWicCat", {Wide + "}"});
  // The 100,000 characters of Picture are another field that no statement reads. The data length
  // of 2 keeps three characters of the UPC, hence 042 below.
  Insert("OrvelWicAPL", {R"({"UPC_PLU": "00000000000000042", "UPC_UPLDataLength": 2,)"
                         R"( "CategoryCode": 7, "SubCategoryCode": 0, "CategoryDescription": "C",)"
                         R"( "SubCategoryDescription": "S", "ItemDescription": "Wide",)"
                         R"( "BenefitQuantity": 100, "UnitOfMeasure": "OZ",)"
                         R"( "PurchaseIndicator": "1", "Picture": ")" +
                         std::string(100000, 'p') + R"("})"});
  Post({{"action", "UpdateWicAPL"}, {"action_value", "x"}});
  Cycle();
  EXPECT_EQ(Field("last_action_result"), "");
  EXPECT_EQ(Rows("Select CatCode, UOM From WicCat"), (TRows{{"7", "OZ"}}));
  EXPECT_EQ(Rows("Select UPC, Description From WicApl"), (TRows{{"042", "Wide"}}));
}

// The refresh is called directly instead of through a posted action, because the stopped server
// could neither deliver the action nor take its result. The failure therefore reaches the test as
// an exception.
TEST_P(WicRefreshTest, AnUnreadableCategoryCollectionLeavesBothTablesAsTheyWere) {
  Insert("OrvelWicCat", {R"({"CategoryCode": 5, "BenefitUnitDescription": "OUNCE"})"});
  Cycle();  // connects the dashboard
  Server.Stop();
  EXPECT_THROW(Actions().DoUpdateWicCat(), std::runtime_error);
  EXPECT_EQ(Rows("Select LineID From WicCat"), (TRows{{"old-cat"}}));
  EXPECT_EQ(Rows("Select LineID From WicApl"), (TRows{{"old-apl"}}));
}

// The two tables are not replaced as one unit: the categories are committed first, so a failure in
// the products leaves new categories beside old products.
TEST_P(WicRefreshTest, AFailingProductRefreshKeepsTheOldProductsAfterTheNewCategories) {
  Insert("OrvelWicCat",
         {R"({"CategoryCode": 5, "SubCategoryCode": 0, "CategoryDescription": "Eggs",)"
          R"( "SubCategoryDescription": "Any", "BenefitUnitDescription": "OUNCE"})"});
  // The local table gets its columns from the fields found in the documents. With none of the
  // wanted fields present, the first statement to name UPC_PLU fails with the error expected
  // below.
  Insert("OrvelWicAPL", {R"({"Name": "a document without any field the refresh reads"})"});
  Post({{"action", "UpdateWicAPL"}, {"action_value", "x"}});
  Cycle();
  EXPECT_EQ(Field("last_action_result"),
            "UpdateWicAPL Action Error: Local SQL: no such column: UPC_PLU");
  EXPECT_EQ(Rows("Select CatCode, UOM From WicCat"), (TRows{{"5", "OZ"}}));
  EXPECT_EQ(Rows("Select LineID From WicApl"), (TRows{{"old-apl"}}));
  const auto Problems = Log.WithoutActionRecord();
  ASSERT_EQ(Problems.size(), 1u);
  // A failed action is logged once, with event id 0.
  EXPECT_EQ(Problems[0].EventId, 0u);
}

TEST_P(WicRefreshTest, AStoreThatRefusesARowGetsItsOldTableBack) {
  // RAISE(ABORT) undoes only the insert that fired the trigger and leaves the transaction open.
  // The deleted old row can come back, and the good row disappear, only if the refresh itself
  // rolls the transaction back.
  testing_support::RunSql(DatabaseFolder() / "ZelkWin3DD.add", R"(
    CREATE TRIGGER RefuseBadProduct BEFORE INSERT ON WicApl WHEN NEW.Description = 'bad'
    BEGIN SELECT RAISE(ABORT, 'the store refuses this product'); END;
  )");
  Insert("OrvelWicCat",
         {R"({"CategoryCode": 5, "SubCategoryCode": 0, "CategoryDescription": "Eggs",)"
          R"( "SubCategoryDescription": "Any", "BenefitUnitDescription": "OUNCE"})"});
  // These are the fields both products share, without the outer braces, so that each document can
  // put its own UPC and description in front.
  const std::string Product =
      R"("UPC_UPLDataLength": 12, "CategoryCode": 5, "SubCategoryCode": 0,)"
      R"( "CategoryDescription": "Eggs", "SubCategoryDescription": "Any", "BenefitQuantity": 1,)"
      R"( "UnitOfMeasure": "DOZ", "PurchaseIndicator": "1")";
  // The good product comes first so that a row has already been written when the bad one is
  // refused.
  Insert("OrvelWicAPL", {R"({"UPC_PLU": "1", "ItemDescription": "good", )" + Product + "}",
                         R"({"UPC_PLU": "2", "ItemDescription": "bad", )" + Product + "}"});
  Post({{"action", "UpdateWicAPL"}, {"action_value", "x"}});
  Cycle();
  // Only a part of the message is looked for. A missing field is turned into empty text, in which
  // nothing is found, so the check fails instead of throwing.
  EXPECT_NE(Field("last_action_result").value_or("").find("the store refuses this product"),
            std::string::npos)
      << Field("last_action_result").value_or("");
  // The categories were committed before the products failed; the delete
  // and the first insert of the products were rolled back.
  EXPECT_EQ(Rows("Select CatCode, UOM From WicCat"), (TRows{{"5", "OZ"}}));
  EXPECT_EQ(Rows("Select LineID, Description From WicApl"), (TRows{{"old-apl", "Old cereal"}}));
}

// Without documents the local table has no columns, so an empty collection ends in an error and
// does not clear the store's table. The products come after the categories and are never reached.
TEST_P(WicRefreshTest, AnEmptyCategoryCollectionFailsAndSkipsTheProducts) {
  Insert("OrvelWicAPL", {R"({"UPC_PLU": "1", "ItemDescription": "kept out"})"});
  // The action is recognised in lower case too, while the result below carries its usual spelling.
  Post({{"action", "updatewicapl"}, {"action_value", "x"}});
  Cycle();
  EXPECT_EQ(Field("last_action_result"),
            "UpdateWicAPL Action Error: Local SQL: no such column: CategoryCode");
  EXPECT_EQ(Rows("Select LineID From WicCat"), (TRows{{"old-cat"}}));
  EXPECT_EQ(Rows("Select LineID From WicApl"), (TRows{{"old-apl"}}));
}

// The suite is repeated for each transport the support code lists, with the transport's name in
// the test name.
INSTANTIATE_TEST_SUITE_P(Transports, WicRefreshTest,
                         testing::ValuesIn(testing_support::StoreTransports()),
                         testing_support::TransportName);

}  // namespace
}  // namespace veltor
