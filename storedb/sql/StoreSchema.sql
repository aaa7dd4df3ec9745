-- The store database as the service reads it: the tables of the point-of-sale
-- data dictionary, with the columns the service's statements use and a few
-- others a store has. Logical columns are declared LOGICAL, so that they read
-- "True" and "False". Shared by the tests and the demo.

-- The dictionary's version: major * 100 + minor (12.3).
PRAGMA user_version = 1203;

CREATE TABLE FsData (
  EnterpriseID CHAR(20),
  StoreID CHAR(20),
  SiteName CHAR(60),
  Address CHAR(60),
  City CHAR(40),
  State CHAR(2),
  Zip CHAR(10),
  Tel CHAR(20),
  LastVerS CHAR(20),
  LastVerDT TIMESTAMP,
  WtOnRcpt LOGICAL
);

CREATE TABLE ProgControl (
  StationID CHAR(20),
  SettingName CHAR(40),
  Value CHAR(254)
);

CREATE TABLE PayList (
  PayType CHAR(10),
  Description CHAR(40),
  PayGroup CHAR(1),
  UseInReg INTEGER,
  Processor CHAR(10)
);

CREATE TABLE FsFin (
  Regs INTEGER,
  StartDate DATE,
  TrnsCnt INTEGER,
  NetSales DOUBLE
);

CREATE TABLE TmpCalc (
  Regs INTEGER,
  ItemCode CHAR(20),
  Qty DOUBLE,
  Amount DOUBLE
);

CREATE TABLE Notify (
  NotifyID INTEGER,
  Message CHAR(200),
  CreatedOn TIMESTAMP,
  Handled LOGICAL
);

CREATE TABLE CrUseData (
  AppName CHAR(60),
  UserName CHAR(30),
  UsedOn TIMESTAMP
);

CREATE TABLE Sync_Comp (
  Comp CHAR(40),
  LastSync TIMESTAMP
);

CREATE TABLE ModuleList (
  List CHAR(40),
  Action LOGICAL
);

CREATE TABLE WicCat (
  LineID CHAR(24),
  CatCode INTEGER,
  SubCatCode INTEGER,
  Category CHAR(60),
  SubCategory CHAR(60),
  UOM CHAR(30) DEFAULT ''
);

CREATE TABLE WicApl (
  LineID CHAR(24),
  UPC CHAR(17) DEFAULT '',
  CatCode INTEGER,
  SubCatCode INTEGER,
  Category CHAR(60),
  SubCategory CHAR(60),
  Description CHAR(60),
  Size DOUBLE DEFAULT 0,
  UOM CHAR(30),
  Broad LOGICAL DEFAULT FALSE
);
