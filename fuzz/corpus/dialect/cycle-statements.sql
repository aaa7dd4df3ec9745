Select Trim(Cast(Version_Major AS SQL_CHAR))+'.'+Trim(Cast(Version_Minor AS SQL_CHAR)) db_ver From System.Dictionary
