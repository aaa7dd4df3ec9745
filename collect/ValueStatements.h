// The texts of the statements that a cycle runs on the store database,
// written in the store server's dialect: the server gets them as written,
// the stand-in translates them. Only the cycle's parts that run them (and
// the tests of the texts) include this header, so that a change to a text
// rebuilds no more than those.
#pragma once

namespace veltor::collect {

// The order in which a cycle runs them is its table kSqlValues
// (collect/CollectionCycle.cpp).
inline constexpr const char* kQ1 =
    "Select LastVerS ZelkWin3_ver, Tel Zelk01_Site_Tel, LastVerDT ZelkWin3_ver_date, WtOnRcpt "
    "From FsData";
inline constexpr const char* kQ2 =
    "Select Value ZelkWin3_Site_Name From ProgControl Where StationID='<Internal>' And "
    "SettingName='SiteValue1'";
inline constexpr const char* kQ3 =
    "Select Trim(Cast(Version_Major AS SQL_CHAR))+'.'+Trim(Cast(Version_Minor AS SQL_CHAR)) db_ver "
    "From System.Dictionary";
inline constexpr const char* kQ4 =
    "Select IIF(Count(*)>0, True, False) eWIC From PayList Where PayGroup='K' And UseInReg>0";
inline constexpr const char* kQ5 =
    "Select Count(*) Active_Registers From (Select Regs From FsFin Where StartDate>=Date()-30 And "
    "TrnsCnt>=30 Group By 1) a";
inline constexpr const char* kQ6 =
    "Select RawRecordCount Tmpcalc_Record_Count, "
    "Cast(TableHeaderSize+(RecordLength*RawRecordCount) AS SQL_DOUBLE) Tmpcalc_Size From (Execute "
    "Procedure sp_GetTableSizeInfo('TmpCalc')) a";
inline constexpr const char* kQ7 =
    "Select Processor CC_Engine From (Select Top 1 UseInReg, Case When SubString(Processor, 1, "
    "3)='FDL' Then 'CardKnox' When Processor='MERC' Then 'Mercury' When Processor='HWHT' Then "
    "'HiTech' When Processor='PAYW' Then 'Payware' Else Processor End AS Processor From PayList "
    "Where Processor<>'' And PayGroup IN ('R','B','E','S','G','I') Order By "
    "IIF(IfNull(UseInReg,0)=0,999,IfNull(UseInReg,0))) a";
inline constexpr const char* kQ8 =
    "Select Count(*) UnhandledEvents,  TimeStampDiff(SQL_TSI_MINUTE, Min(CreatedOn), Now()) "
    "FirstUnhandledEvent From Notify Where Not Handled";
inline constexpr const char* kQ9 =
    "Select Count(*) DispatchDesk_Count From CrUseData Where Contains(AppName, 'DispatchDesk*')";
inline constexpr const char* kQ10 =
    "Select Version AdsVersion From (EXECUTE PROCEDURE sp_mgGetInstallInfo()) a";
inline constexpr const char* kQ11 =
    "Try Select Count(*) SyncClientCount From Sync_Comp; Catch All Select 0 SyncClientCount From "
    "System.Iota; End;";
inline constexpr const char* kL1 =
    "Select List, Action From ModuleList Where Action Order By List;";
inline constexpr const char* kL2 =
    "Try Select Trim(Comp) SyncClients From Sync_Comp; Catch All Select '' SyncClients From "
    "System.Iota; End;";

}  // namespace veltor::collect
