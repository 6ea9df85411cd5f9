// The conditions file: what a spreadsheet exports reads as written, and every fault
// of a file is told with its line, all of them at once.

#include "conditions.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace velmark::run {
namespace {

// The whole file system as these tests see it: a path outside this set counts as unreadable, and
// nothing on disk is needed.
const std::set<std::string> kFiles = {"t.txt", "u.txt", "d.wav", "s.wav", "a b/t,1.txt", "d.raw"};

// Unless a test passes its own capabilities, both headered files and verifying are available.
std::vector<Condition> read(const std::string& text, std::vector<std::string>& errors, Capabilities can = {}) {
  return readConditions(text, [](const std::string& path) { return kFiles.count(path) > 0; }, can, errors);
}

TEST(Conditions, ReadAsASpreadsheetExportsThem) {
  // A byte order mark, CRLF line ends, a comment, quoted fields with a comma, a doubled
  // quote and a line end inside, columns in another order, an empty row of commas.
  const std::string text =
      "\xEF\xBB\xBFtrace,label,fs,items,sent,decoded,format,channels\r\n"
      "# network profile A\r\n"
      "\"a b/t,1.txt\",A-1.x_2,48000,u.txt,s.wav,d.wav,,\r\n"
      ",,,,,,,\r\n"
      "\r\n"
      "t.txt,raw,16000,u.txt,,d.raw,s16le,2\r\n"
      "t.txt,\"map\",8000,\"u.txt\",,,,\n";
  std::vector<std::string> errors;
  const std::vector<Condition> c = read(text, errors);
  // Compared with an empty list instead of testing empty(), so that a failure prints the
  // unexpected messages.
  EXPECT_EQ(errors, std::vector<std::string>{});
  // An assertion that ends the test, since the lines below index the conditions.
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].line, 3u);
  EXPECT_EQ(c[0].label, "A-1.x_2");
  EXPECT_EQ(c[0].trace, "a b/t,1.txt");
  EXPECT_EQ(c[0].Fs, 48000u);
  // The header puts sent before decoded, so this and the next check fail if fields are taken by
  // position and not by name.
  EXPECT_EQ(c[0].decoded, "d.wav");
  EXPECT_EQ(c[0].sent, "s.wav");
  EXPECT_EQ(c[1].line, 6u);
  EXPECT_EQ(c[1].format, "s16le");
  EXPECT_EQ(c[1].channels, 2);
  EXPECT_EQ(c[2].label, "map");
  EXPECT_EQ(c[2].decoded, "");
  EXPECT_EQ(c[2].Fs, 8000u);

  std::vector<std::string> none;
  const std::vector<Record> records = splitRecords("a,\"x\"\"y\nz\",b\nc,d,e\n", none);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].fields, (std::vector<std::string>{"a", "x\"y\nz", "b"}));
  EXPECT_EQ(records[1].line, 3u);
  EXPECT_EQ(none, std::vector<std::string>{});
}

// As a spreadsheet exports CSV where the decimal mark is a comma: separated by ';',
// told apart by its header; the header's names in any case; a map-and-check
// experiment without the audio columns.
TEST(Conditions, SemicolonsHeadersInAnyCaseAndNoAudioColumns) {
  const struct {
    const char* what;
    std::string text;
    std::vector<std::string> fields;  // label, trace, items, decoded, sent, format of the one condition
    std::uint32_t Fs;
  } cases[] = {
      {"semicolons", "label;trace;items;fs;decoded;sent\na;t.txt;u.txt;16000;d.wav;s.wav\n",
       {"a", "t.txt", "u.txt", "d.wav", "s.wav", ""}, 16000},
      {"semicolons, quoted, a comma in a path",
       "\xEF\xBB\xBF# exported\r\nLabel;Trace;Items;FS\r\n\"b\";\"a b/t,1.txt\";u.txt;8000\r\n;;;\r\n",
       {"b", "a b/t,1.txt", "u.txt", "", "", ""}, 8000},
      {"an unknown column beside known ones", "label;trace;items;fs;notes\nc;t.txt;u.txt;16000;x\n", {}, 0},
      {"header in capitals", "LABEL,TRACE,ITEMS,FS,DECODED,SENT,FORMAT,CHANNELS\nd,t.txt,u.txt,16000,d.raw,,s16le,\n",
       {"d", "t.txt", "u.txt", "d.raw", "", "s16le"}, 16000},
      {"no audio columns", "fs,items,trace,label\n48000,u.txt,t.txt,e\n", {"e", "t.txt", "u.txt", "", "", ""}, 48000},
      {"decoded without sent", "label,trace,items,fs,Decoded\nf,t.txt,u.txt,16000,d.wav\n",
       {"f", "t.txt", "u.txt", "d.wav", "", ""}, 16000},
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    const std::vector<Condition> read = readConditions(
        c.text, [](const std::string& path) { return kFiles.count(path) > 0; }, Capabilities{}, errors);
    if (c.fields.empty()) {
      EXPECT_EQ(errors, std::vector<std::string>{
                            "1: unknown column 'notes' (the columns are label, trace, items, fs, decoded, sent, format "
                            "and channels)"})
          << c.what;
      continue;
    }
    EXPECT_EQ(errors, std::vector<std::string>{}) << c.what;
    ASSERT_EQ(read.size(), 1u) << c.what;
    const Condition& k = read[0];
    EXPECT_EQ((std::vector<std::string>{k.label, k.trace, k.items, k.decoded, k.sent, k.format}), c.fields) << c.what;
    EXPECT_EQ(k.Fs, c.Fs) << c.what;
  }
}

// Each faulty file, and every message it must give, in order.
TEST(Conditions, EveryFaultIsToldWithItsLine) {
  const std::string header = "label,trace,items,fs,decoded,sent\n";
  struct Case {
    std::string text;
    std::vector<std::string> errors;
    Capabilities can{};
  };
  const std::vector<Case> cases = {
      {"", {"1: no header line (label,trace,items,fs,decoded,sent)"}},
      {"label,trace,items,fs,decode,sent,Sent\n",
       {"1: unknown column 'decode' (the columns are label, trace, items, fs, decoded, sent, format and channels)",
        "1: column 'sent' is named twice"}},
      {"Label,trace,Trace,rate,decoded\n",
       {"1: column 'trace' is named twice",
        "1: unknown column 'rate' (the columns are label, trace, items, fs, decoded, sent, format and channels)",
        "1: no column 'items'", "1: no column 'fs'"}},
      // Semicolons that split no known name, and a header of commas with semicolons
      // in its names: commas separate them.
      {"name;path\n",
       {"1: unknown column 'name;path' (the columns are label, trace, items, fs, decoded, sent, format and "
        "channels)",
        "1: no column 'label'", "1: no column 'trace'", "1: no column 'items'", "1: no column 'fs'"}},
      {"lab;trace\n",
       {"1: unknown column 'lab' (the columns are label, trace, items, fs, decoded, sent, format and channels)",
        "1: no column 'label'", "1: no column 'items'", "1: no column 'fs'"}},
      {"label,trace;items,fs\n",
       {"1: unknown column 'trace;items' (the columns are label, trace, items, fs, decoded, sent, format and "
        "channels)",
        "1: no column 'trace'", "1: no column 'items'"}},
      // A semicolon file's faults are told as a comma file's.
      {"label;trace;items;fs\na;t.txt;u.txt\nb;t.txt;u.txt;16 kHz\n",
       {"2: 3 fields, the header has 4", "3: fs '16 kHz' is not a rate in Hz from 1 to 4294967295"}},
      {header + "a,t.txt,u.txt,16000,,\n"
                "a,t.txt,u.txt,16000,,\n"
                "A,t.txt,u.txt,16000,,\n"
                "b c,t.txt,u.txt,16000,,\n"
                ",t.txt,u.txt,16000,,\n"
                ".h,t.txt,u.txt,16000,,\n"
                "con.1,t.txt,u.txt,16000,,\n"
                "index.html,t.txt,u.txt,16000,,\n",
       {"3: label 'a' is also the label of line 2", "4: label 'A' is also the label of line 2",
        "5: label 'b c' may hold only letters, digits, '-', '_' and '.'", "6: no label",
        "7: label '.h' starts or ends with '.'", "8: label 'con.1' is a device name on Windows",
        "9: label 'index.html' is the name of the experiment's own file"}},
      {header + "a,missing.txt,,16k,nothere.wav,s.wav\n"
                "b,t.txt,u.txt,0,,s.wav\n"
                "c,t.txt,u.txt,4294967296,d.wav,\n",
       {"2: trace 'missing.txt' is not a file that can be read", "2: no items",
        "2: decoded 'nothere.wav' is not a file that can be read", "2: fs '16k' is not a rate in Hz from 1 to 4294967295",
        "3: fs '0' is not a rate in Hz from 1 to 4294967295", "3: sent needs decoded: there is no cut to compare with it",
        "4: fs '4294967296' is not a rate in Hz from 1 to 4294967295"}},
      {"label,trace,items,fs,decoded,sent,format,channels\n"
       "a,t.txt,u.txt,16000,d.raw,,s17le,\n"
       "b,t.txt,u.txt,16000,d.wav,,,2\n"
       "c,t.txt,u.txt,16000,d.raw,,s16le,0\n",
       {"2: format 's17le' is not s16le, s16be, s24le, s32le, f32le or f64le", "3: channels needs format (raw PCM)",
        "4: channels '0' is not a count from 1 to 1024"}},
      {header + "a,t.txt,u.txt,16000,,,\n"
                "\"b,t.txt,u.txt,16000,,\n",
       {"2: 7 fields, the header has 6", "3: a quoted field is not closed"}},
      {header + "a,t\"x.txt,u.txt,16000,,\n"
                "\"b\"c,t.txt,u.txt,16000,,\n"
                "\xC3\x28,t.txt,u.txt,16000,,\n"
                "d,t.txt,u.txt,16000,,\n",
       {"2: a quote inside a field that does not start with one", "3: a character after the closing quote of a field",
        "4: a byte that is not UTF-8"}},
      // In a quoted field a byte that is not UTF-8 is told once a line, and the field
      // is read on to its closing quote.
      {header + "\"x\xFF\xFE\ny\xFF\",t.txt,u.txt,16000,,\n"
                "e\xFF,t.txt,u.txt,16000,,\n",
       {"2: a byte that is not UTF-8", "3: a byte that is not UTF-8", "4: a byte that is not UTF-8"}},
      {header + "a,t.txt,u.txt,16000,d.wav,s.wav\n"
                "b,t.txt,u.txt,16000,d.raw,\n",
       {"2: this build reads raw PCM only: the format of decoded is needed",
        "2: this build does not verify (it has no FFT library): sent must be empty",
        "3: this build reads raw PCM only: the format of decoded is needed"},
       Capabilities{false, false}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    read(c.text, errors, c.can);
    EXPECT_EQ(errors, c.errors) << c.text;
  }
}

// A changed line of the conditions file changes what its results were made from.
TEST(Conditions, TheTextOfAConditionTellsEveryFieldApart) {
  std::vector<std::string> errors;
  const std::string text =
      "label,trace,items,fs,decoded,sent,format,channels\n"
      "a,t.txt,u.txt,16000,d.raw,,s16le,\n"
      "b,t.txt,u.txt,16000,d.raw,,s16le,1\n"
      "c,t.txt,u.txt,16000,d.raw,,s16le,\n";
  const std::vector<Condition> c = read(text, errors);
  ASSERT_EQ(c.size(), 3u);
  // Rows a and b differ in the label and in channels, where one is empty and the other 1.
  EXPECT_NE(conditionText(c[0]), conditionText(c[1]));
  // Rows a and c differ in label and line number only. With the label made equal the texts must
  // match, which shows that the line number is not part of them.
  Condition renamed = c[2];
  renamed.label = c[0].label;
  EXPECT_EQ(conditionText(renamed), conditionText(c[0]));
  // Pins the exact layout. Stored results are matched against this text, so a change of layout
  // makes existing ones count as out of date.
  EXPECT_EQ(conditionText(c[1]),
            "label=b\ntrace=t.txt\nitems=u.txt\nfs=16000\ndecoded=d.raw\nsent=\nformat=s16le\nchannels=1\n");
}

}  // namespace
}  // namespace velmark::run
