Select RawRecordCount Tmpcalc_Record_Count From (Execute Procedure sp_GetTableSizeInfo('TmpCalc')) a -- size
