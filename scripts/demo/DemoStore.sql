-- A plausible store for the demo: Main Street Market, store 12 of the
-- Harbor Foods enterprise.
INSERT INTO FsData VALUES ('HARBOR-FOODS', 'STORE-012', 'Main Street Market', '12 Main St',
  'Springfield', 'IL', '62701', '217-555-0100', '3.4.1', '2026-11-02 06:30:00', 1);
INSERT INTO ProgControl VALUES ('<Internal>', 'SiteValue1', 'Main Street Market #12'),
  ('<Internal>', 'SiteValue2', 'Springfield'), ('REG01', 'ReceiptHeader', 'Thank you!');
INSERT INTO PayList VALUES ('CASH', 'Cash', 'C', 1, ''), ('CHECK', 'Check', 'C', 2, ''),
  ('VISA', 'Visa/MasterCard', 'R', 3, 'MERC'), ('DEBIT', 'Debit', 'B', 4, 'MERC'),
  ('EBT', 'EBT Food', 'E', 0, 'FDL01'), ('EWIC', 'eWIC', 'K', 5, '');
INSERT INTO FsFin VALUES
  (1, date('now', 'localtime', '-1 days'), 412, 5120.40),
  (2, date('now', 'localtime', '-1 days'), 388, 4790.10),
  (3, date('now', 'localtime', '-2 days'), 95, 1022.75),
  (4, date('now', 'localtime', '-12 days'), 12, 88.20),
  (5, date('now', 'localtime', '-45 days'), 300, 3100.00);
INSERT INTO TmpCalc VALUES (1, '0001234', 2, 7.98), (1, '0004567', 1, 3.49), (2, '0009999', 6, 12.00);
INSERT INTO Notify VALUES
  (1, 'Price batch 118 is waiting', datetime('now', 'localtime', '-47 minutes'), 0),
  (2, 'Register 3 drawer left open', datetime('now', 'localtime', '-5 minutes'), 0),
  (3, 'End of day finished', datetime('now', 'localtime', '-1 days'), 1);
INSERT INTO CrUseData VALUES ('DispatchDesk', 'manager', datetime('now', 'localtime', '-1 hours')),
  ('DispatchDesk Pro', 'office', datetime('now', 'localtime', '-3 hours')),
  ('BackOffice', 'office', datetime('now', 'localtime', '-2 hours'));
INSERT INTO Sync_Comp VALUES ('Till.1', datetime('now', 'localtime')),
  ('Till.2', datetime('now', 'localtime')), ('Office', datetime('now', 'localtime'));
INSERT INTO ModuleList VALUES ('Loyalty', 1), ('Fuel', 0), ('ScaleLink', 1), ('WIC', 1),
  ('Lottery', 0);
