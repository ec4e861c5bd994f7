#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugin_probes.h"
#include "core/stream.h"
#include "docprobe_input.h"
#include "platform/platform.h"

using docprobe::bytes_of;
using docprobe::Case;
using docprobe::kAll;
using docprobe::run_cases;
using docprobe::data_path;
using docprobe::MemoryStream;
using docprobe::ProbeBuffer;
using docprobe::read_file;

namespace {

std::vector<uint8_t> at_offset(size_t offset, const std::string &text, char fill = 'x') {
  std::vector<uint8_t> out(offset, static_cast<uint8_t>(fill));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::vector<uint8_t> utf16le(const std::string &text) {
  std::vector<uint8_t> out = {0xFF, 0xFE};
  for (char c : text) {
    out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

TEST(PdfProbe, FindsTheMarkAnywhereInTheBytesRead) {
  run_cases(pdf_detect, {
      {"header", bytes_of("%PDF-1.7\n"), kAll, true},
      {"after a mail header", at_offset(500, "%PDF-1.4"), kAll, true},
      {"in the last four bytes", at_offset(1020, "%PDF"), kAll, true},
      {"straddling the end of the buffer", at_offset(1021, "%PDF"), kAll, false},
      {"past the bytes read", at_offset(100, "%PDF"), 102, false},
      {"lower case", bytes_of("%pdf-1.7"), kAll, false},
      {"three letters", bytes_of("%PD"), kAll, false},
      {"nothing read", bytes_of("%PDF"), 0, false},
  });
}

TEST(Jp2Probe, AcceptsTheSignatureBoxOrACodestream) {
  const std::vector<uint8_t> box = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  run_cases(jp2_detect, {
      {"signature box", box, kAll, true},
      {"box head only", {0, 0, 0, 0x0C, 0x6A, 0x50}, kAll, true},
      {"raw codestream", {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x2F}, kAll, true},
      {"box with a wrong length", {0, 0, 0, 0x0D, 0x6A, 0x50}, kAll, false},
      {"box with a wrong type", {0, 0, 0, 0x0C, 0x6A, 0x51}, kAll, false},
      {"box cut short", box, 5, false},
      {"jpeg start", {0xFF, 0xD8, 0xFF, 0xE0}, kAll, false},
      {"codestream marker cut short", {0xFF, 0x4F}, 1, false},
      {"nothing read", box, 0, false},
  });
}

TEST(MsoProbe, AcceptsTheMarkStartingUpToOffset60) {
  run_cases(mso_xml_detect, {
      {"office xml", bytes_of("<?xml version=\"1.0\"?>\n<?mso-application progid=\"Word.Document\"?>"),
       kAll, true},
      {"at the start", bytes_of("mso-"), kAll, true},
      {"at offset 60", at_offset(60, "mso-"), kAll, true},
      {"at offset 61", at_offset(61, "mso-"), kAll, false},
      {"cut by the bytes read", at_offset(10, "mso-"), 13, false},
      {"upper case", bytes_of("MSO-"), kAll, false},
  });
}

// Package fixtures made with zip (tests/data/docprobe/make-docprobe.sh).
struct Package {
  const char *file;
  bool ooxml;  // holds [Content_Types].xml
  bool in_buffer;  // ... among the local headers of the first 1024 bytes
  bool odf;
};

const Package kPackages[] = {
    {"package_first.docx", true, true, false},
    {"package_late.docx", true, false, false},
    {"text.odt", false, false, true},
    {"plain.zip", false, false, false},
};

TEST(PackageProbes, TellOfficeOpenXmlFromOpenDocumentAndPlainZip) {
  for (const Package &p : kPackages) {
    const std::vector<uint8_t> data = read_file(data_path(p.file));
    ASSERT_GT(data.size(), 30u) << p.file;
    MemoryStream stream(data);
    ASSERT_NE(stream.get(), nullptr);
    ProbeBuffer with_stream(data, kAll, stream.get());
    ProbeBuffer buffer_only(data);
    EXPECT_EQ(ooxml_zip_detect(with_stream.input()), p.ooxml) << p.file;
    EXPECT_EQ(ooxml_zip_detect(buffer_only.input()), p.in_buffer) << p.file << " (buffer only)";
    EXPECT_EQ(odf_detect(buffer_only.input()), p.odf) << p.file;
  }
}

TEST(PackageProbes, ReadsTheCentralDirectoryOfAFile) {
  const std::string path = data_path("package_late.docx");
  const intptr_t handle = plat_file_open(path.c_str(), PLAT_OPEN_READ_SHARED);
  ASSERT_GE(handle, 0);
  StreamRecord *stream = stream_open(nullptr, 2, handle);  // any kind but 0 and 1: a file
  ASSERT_NE(stream, nullptr);
  const std::vector<uint8_t> data = read_file(path);
  ProbeBuffer buffer(data, kAll, stream);
  EXPECT_TRUE(ooxml_zip_detect(buffer.input()));
  stream_close_file(stream);
}

TEST(PackageProbes, RefusesDamagedOrForeignZips) {
  const std::vector<uint8_t> late = read_file(data_path("package_late.docx"));
  ASSERT_GT(late.size(), 1500u);
  std::vector<uint8_t> version_high = read_file(data_path("package_first.docx"));
  version_high[5] = 1;
  std::vector<uint8_t> not_local = version_high;
  not_local[5] = 0;
  not_local[3] = 0x05;
  // End record pointing its directory past itself, and one claiming more
  // entries than its directory holds.
  std::vector<uint8_t> bad_offset = late;
  const size_t end_record = late.size() - 22;
  ASSERT_EQ(late[end_record], 0x50);
  ASSERT_EQ(late[end_record + 3], 0x06);
  bad_offset[end_record + 19] = 0x7F;
  std::vector<uint8_t> many_entries = late;
  many_entries[end_record + 10] = 0xFF;
  many_entries[end_record + 11] = 0xFF;
  std::vector<uint8_t> garbage_directory = late;
  const uint32_t cd = late[end_record + 16] | (late[end_record + 17] << 8);
  for (size_t i = cd; i < end_record; ++i) garbage_directory[i] = 0xEE;

  const struct {
    const char *name;
    std::vector<uint8_t> data;
    bool accept;
  } cases[] = {
      {"version needed above 255", version_high, false},
      {"no local header", not_local, false},
      {"cut before the directory", std::vector<uint8_t>(late.begin(), late.begin() + 1500), false},
      {"directory past its end record", bad_offset, false},
      {"entry count past the directory", many_entries, true},
      {"directory overwritten", garbage_directory, false},
      {"bare local signature", {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00}, false},
      {"signature cut short", {0x50, 0x4B, 0x03, 0x04, 0x14}, false},
  };
  for (const auto &c : cases) {
    MemoryStream stream(c.data);
    ProbeBuffer buffer(c.data, kAll, stream.get());
    EXPECT_EQ(ooxml_zip_detect(buffer.input()), c.accept) << c.name;
  }
}

TEST(PackageProbes, APackageCutAnywhereIsNotTaken) {
  // Its marker part lies past the buffer, so only the central directory at
  // the very end can show it.
  const std::vector<uint8_t> late = read_file(data_path("package_late.docx"));
  ASSERT_GT(late.size(), 1024u);
  for (size_t cut = 0; cut <= late.size(); ++cut) {
    const std::vector<uint8_t> part(late.begin(), late.begin() + cut);
    MemoryStream stream(part);
    ProbeBuffer buffer(part, kAll, stream.get());
    ASSERT_EQ(ooxml_zip_detect(buffer.input()), cut == late.size()) << "cut at " << cut;
  }
}

TEST(PackageProbes, OpenDocumentNamesItsFirstEntryAtOffset30) {
  std::vector<uint8_t> head(30, 0);
  head[0] = 'P';
  head[1] = 'K';
  auto with_name = [&](const std::string &name, size_t offset = 30) {
    std::vector<uint8_t> out = head;
    out.resize(offset, 0);
    out.insert(out.end(), name.begin(), name.end());
    return out;
  };
  std::vector<uint8_t> no_pk = with_name("mimetype");
  no_pk[0] = 'Q';
  run_cases(odf_detect, {
      {"mimetype", with_name("mimetypeapplication/vnd.oasis"), kAll, true},
      {"styles.xml", with_name("styles.xml"), kAll, true},
      {"content.xml", with_name("content.xml"), kAll, false},
      {"mimetype one byte late", with_name("mimetype", 31), kAll, false},
      {"mimetype cut by the bytes read", with_name("mimetype"), 37, false},
      {"no PK", no_pk, kAll, false},
  });
}

TEST(HtmlProbe, FindsTagsAndDoctypesInTheFirst1000Bytes) {
  run_cases(html_detect, {
      {"html tag", bytes_of("<html><body>hi</body></html>"), kAll, true},
      {"doctype", bytes_of("<!DOCTYPE html>\n"), kAll, true},
      {"head in mixed case", bytes_of("  \r\n<HeAd>"), kAll, true},
      {"body after text", bytes_of("some text then <BODY bgcolor=white>"), kAll, true},
      {"tag without its last letter read", bytes_of("<html>"), 4, false},
      {"tag as the first five bytes", bytes_of("<body"), kAll, true},
      {"utf-16 page", utf16le("<!DOCTYPE HTML PUBLIC>\r\n<html>"), kAll, true},
      {"smart_document doctype first", bytes_of("<!DOCTYPE smart_document>\n<html>"), kAll, false},
      {"smart_document in other case", bytes_of("<!doctype SMART_Document><html>"), kAll, false},
      {"smart-document is no such doctype", bytes_of("<!doctype smart-document><html>"), kAll, true},
      {"smart_document after the tag", bytes_of("<html><!DOCTYPE smart_document>"), kAll, true},
      {"tag ending at byte 999", at_offset(995, "<html"), kAll, true},
      {"tag ending at byte 1000", at_offset(996, "<html"), kAll, false},
      {"xml document", bytes_of("<?xml version=\"1.0\"?><svg/>"), kAll, false},
      {"word html without bracket", bytes_of("html head body"), kAll, false},
      {"nothing read", bytes_of("<html>"), 0, false},
  });
}

TEST(HtmlProbe, NulBytesDoNotBreakATag) {
  // The padding of a short buffer (spaces, zeros) never forms a tag either.
  run_cases(html_detect, {
      {"nul inside the tag", {'<', 'h', 0, 't', 'm', 0, 0, 'l'}, kAll, true},
      {"all nul", std::vector<uint8_t>(1000, 0), kAll, false},
  });
}

}  // namespace
