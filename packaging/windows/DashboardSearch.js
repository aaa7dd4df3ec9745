// Installer action, run before the files are installed: sets
// VeltorDashboardUri to 1 when the settings file already in the install
// folder names a dashboard server ("Uri" in section "Dashboard"); the
// service is started on install only then. Windows Installer's own INI
// search looks into the Windows folder only, hence this script.
//
// Read as the program reads it: the first section of that name, the first
// "Uri" in it, names case-blind, blanks at the ends dropped, lines starting
// with ";" skipped; UTF-16 (little-endian, as Windows writes it) or 8-bit.
function FindDashboardUri() {
  var Path = Session.Property("INSTALLFOLDER") + "VeltorSvc.ini";
  var Files = new ActiveXObject("Scripting.FileSystemObject");
  if (!Files.FileExists(Path)) return 1;
  // Read as 8-bit text first: UTF-16 shows as zero bytes, whatever the
  // code page, and is read again as such; a UTF-8 byte order mark shows as
  // characters beyond ASCII before the first line.
  var Text = ReadAll(Files, Path, 0);
  if (Text.indexOf("\u0000") >= 0) {
    Text = ReadAll(Files, Path, -1);
    if (Text.charAt(0) == "\uFEFF") Text = Text.substr(1);
  } else {
    Text = Text.replace(/^[^\u0000-\u007F]+/, "");
  }
  var Lines = Text.split("\n");
  var InDashboard = false;
  for (var Index = 0; Index < Lines.length; ++Index) {
    var Line = Trim(Lines[Index]);
    if (Line == "" || Line.charAt(0) == ";") continue;
    if (Line.length >= 2 && Line.charAt(0) == "[" && Line.charAt(Line.length - 1) == "]") {
      if (InDashboard) break;  // only the first such section counts
      InDashboard = Trim(Line.substr(1, Line.length - 2)).toLowerCase() == "dashboard";
      continue;
    }
    var Equals = Line.indexOf("=");
    if (!InDashboard || Equals < 0 || Trim(Line.substr(0, Equals)).toLowerCase() != "uri") {
      continue;
    }
    if (Trim(Line.substr(Equals + 1)) != "") Session.Property("VeltorDashboardUri") = "1";
    break;
  }
  return 1;  // IDOK: the installation goes on either way
}

function ReadAll(Files, Path, Format) {
  var Stream = Files.OpenTextFile(Path, 1, false, Format);
  var Text = Stream.AtEndOfStream ? "" : Stream.ReadAll();
  Stream.Close();
  return Text;
}

function Trim(Text) {
  return Text.replace(/^\s+|\s+$/g, "");
}
