// Refreshes the store's WIC tables (WicCat, the benefit categories; WicApl,
// the approved product list) from the dashboard's collections "OrvelWicCat"
// and "OrvelWicAPL". Each refresh reads every document of its collection
// through one cursor into an in-memory SQLite table qryMongo, evaluates its
// insert statement there, and then replaces the store table's rows in one
// store-database transaction: a refresh that fails leaves the table as it
// was, and registers never see it empty or half filled.
#pragma once

#include <initializer_list>

#include "dashboard/hwMongo.h"
#include "storedb/StoreDatabase.h"

namespace veltor::actions {

// What one refresh runs: its collection and the fields it reads there, its
// store table, and its statements.
struct TRefreshStatements {
  const char* Collection;
  // The document fields the insert statement reads (in any letter case);
  // only these are loaded.
  std::initializer_list<const char*> Fields;
  const char* Table;
  const char* Delete;
  const char* OpenTarget;
  const char* Insert;
  const char* FixUp;
};

inline constexpr TRefreshStatements kCategories = {
    "OrvelWicCat",
    {"CategoryCode", "SubCategoryCode", "CategoryDescription", "SubCategoryDescription",
     "BenefitUnitDescription"},
    "WicCat",
    "Delete From WicCat;",
    "Select * From WicCat;",
    "Insert Into qryAds (LineID, CatCode, SubCatCode, Category, SubCategory, UOM)Select _id, "
    "CategoryCode, SubCategoryCode, CategoryDescription, SubCategoryDescription, "
    "BenefitUnitDescription From qryMongo;",
    "Update WicCat Set UOM='DOZ' Where UOM='DOZEN';\n"
    "Update WicCat Set UOM='JAR' Where UOM='JAR';\n"
    "Update WicCat Set UOM='OZ' Where UOM='OUNCE';\n"
    "Update WicCat Set UOM='CNT' Where UOM='CONTAINER';\n"
    "Update WicCat Set UOM='$$$' Where UOM='CASH VALUE BENEFIT(CVB)';\n"
    "Update WicCat Set UOM='PCK' Where UOM='PACKAGE';\n"
    "Update WicCat Set UOM='BTL' Where UOM='BOTTLE';\n"
    "Update WicCat Set UOM='GAL' Where UOM='GALLON';",
};

inline constexpr TRefreshStatements kProducts = {
    "OrvelWicAPL",
    {"UPC_PLU", "UPC_UPLDataLength", "CategoryCode", "SubCategoryCode", "CategoryDescription",
     "SubCategoryDescription", "ItemDescription", "BenefitQuantity", "UnitOfMeasure",
     "PurchaseIndicator"},
    "WicApl",
    "Delete From WicApl;",
    "Select * From WicApl;",
    "Insert Into qryAds (LineID, UPC, CatCode, SubCatCode, Category, SubCategory, Description, "
    "Size, UOM, Broad)Select _id, SubStr(UPC_PLU, 17-UPC_UPLDataLength), CategoryCode, "
    "SubCategoryCode, CategoryDescription, SubCategoryDescription, ItemDescription, "
    "BenefitQuantity, UnitOfMeasure, PurchaseIndicator='1' From qryMongo;",
    "Update WicApl Set Size=Size/100;",
};

class TWicRefresh {
 public:
  TWicRefresh(dashboard::ThwMongo& AhwMongo, storedb::TStoreDatabase& AStore);

  // Each throws its failure, with the store table untouched.
  void DoUpdateWicCat();
  void DoUpdateWicAPL();

 private:
  dashboard::ThwMongo& FhwMongo;
  storedb::TStoreDatabase& FStore;
};

}  // namespace veltor::actions
