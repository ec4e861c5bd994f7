// Running the independent PDF tools over our documents.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/core/save_fixture.h"

namespace pdf_test {

// A file-write hook that, once armed, writes only half of the next call's
// bytes: a disk that fills in the middle of a document.
inline bool g_fail_next_write = false;
inline int failing_write(intptr_t handle, const void *buffer, int count) {
  if (g_fail_next_write && count > 1) {
    g_fail_next_write = false;
    return int(::write(int(handle), buffer, size_t(count / 2)));
  }
  return int(::write(int(handle), buffer, size_t(count)));
}

// A page of page text around `body`.
inline std::string page(const std::string &body, int width = 612, int height = 792) {
  return "%%SOF\n/PageNumber 1\n/PageWidth " + std::to_string(width) + "\n/PageHeight " +
         std::to_string(height) + "\n/Xdpi 72\n/Ydpi 72\n" + body + "%%EOF\n";
}

// An 8-bit run per character, as AFP pages write them.
inline std::string runs8(const std::string &text, double x, double y, double advance = 10) {
  std::string out;
  char line[128];
  for (size_t i = 0; i < text.size(); ++i) {
    std::snprintf(line, sizeof line, "/Xpos %.2f\n/Ypos %.2f\n/Xsize %.2f\n/Ysize 12.00\n%%%%SOT\n",
                  x + advance * double(i), y, advance);
    out += line;
    out += text[i];
    out += "\n%%EOT\n";
  }
  return out;
}

// A UTF-16 run per character, as text import writes them.
inline std::string runs16(const std::u16string &text, double x, double y) {
  std::string out;
  char line[128];
  for (size_t i = 0; i < text.size(); ++i) {
    std::snprintf(line, sizeof line, "/Xpos %.3f\n/Ypos %.3f\n/Xsize 7.00\n/Ysize 12.00\n%%%%SOTU\n",
                  x + 7.0 * double(i), y);
    out += line;
    out += char(text[i] & 0xFF);
    out += char(text[i] >> 8);
    out += "\n%%EOT\n";
  }
  return out;
}

inline std::string font(const char *name, double height, int bold = 0, int italic = 0) {
  char line[200];
  std::snprintf(line, sizeof line, "/Font\n/FontName %s\n/FontHeight %.2f\n/FontBold %d\n/FontItalic %d\n",
                name, height, bold, italic);
  return line;
}

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

inline ToolRun run(const std::string &command) {
  ToolRun r;
  FILE *p = popen(("LC_ALL=C " + command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.status = pclose(p);
  return r;
}

inline bool have_pdf_tools() {
  return save_fixture::have_tool("qpdf") && save_fixture::have_tool("pdfinfo") &&
         save_fixture::have_tool("pdftotext") && save_fixture::have_tool("pdftoppm") &&
         save_fixture::have_tool("pdffonts");
}

// qpdf, pdfinfo and pdffonts accept the file without a word of complaint;
// the page count pdfinfo reports.
inline int check_pdf(const std::string &file) {
  ToolRun q = run("qpdf --check '" + file + "'");
  EXPECT_EQ(q.status, 0) << q.output;
  EXPECT_NE(q.output.find("No syntax or stream encoding errors found"), std::string::npos) << q.output;
  EXPECT_EQ(q.output.find("WARNING"), std::string::npos) << q.output;
  ToolRun i = run("pdfinfo '" + file + "'");
  EXPECT_EQ(i.status, 0) << i.output;
  EXPECT_EQ(i.output.find("rror"), std::string::npos) << i.output;
  ToolRun f = run("pdffonts '" + file + "'");
  EXPECT_EQ(f.status, 0) << f.output;
  EXPECT_EQ(f.output.find("rror"), std::string::npos) << f.output;
  if (save_fixture::have_tool("gs")) {
    ToolRun g = run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + file + "'");
    EXPECT_EQ(g.status, 0) << g.output;
    EXPECT_EQ(g.output, "") << g.output;
  }
  if (save_fixture::have_tool("mutool")) {
    ToolRun m = run("mutool draw -o /dev/null -F pnm '" + file + "'");
    EXPECT_EQ(m.status, 0) << m.output;
    std::istringstream lines(m.output);
    std::string line;
    while (std::getline(lines, line)) {
      // the Debian build says so of itself, whatever the file
      if (line == "warning: ICC support is not available" || line.compare(0, 5, "page ") == 0) continue;
      ADD_FAILURE() << "mutool: " << line;
    }
  }
  size_t at = i.output.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(i.output.c_str() + at + 6);
}

// The page text pdftotext gives back, without blanks and line ends (it
// sets characters placed one by one apart as it sees fit).
inline std::string text_of(const std::string &file, int page = 0) {
  std::string range = page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  ToolRun t = run("pdftotext -layout" + range + " '" + file + "' -");
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_EQ(t.output.find("rror"), std::string::npos) << t.output;
  std::string squeezed;
  for (char c : t.output)
    if (c != ' ' && c != '\n' && c != '\f') squeezed += c;
  return squeezed;
}

// Page `page` rendered at 72 dpi.
inline save_fixture::Pnm render(const std::string &file, int page = 1) {
  save_fixture::Pnm pnm;
  std::string tool = "pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page);
  EXPECT_TRUE(save_fixture::read_with_tool(tool.c_str(), file, &pnm)) << pnm.errors;
  EXPECT_EQ(pnm.errors, "");
  return pnm;
}

// Page `page` as mutool draws it at `dpi`: images sampled, not smoothed,
// so that a page drawn at its own scale can be compared pixel for pixel.
inline save_fixture::Pnm render_exact(const std::string &file, int dpi, int page = 1) {
  save_fixture::Pnm pnm;
  std::string drawn = file + "." + std::to_string(page) + ".pnm";
  ToolRun m = run("mutool draw -q -c rgb -r " + std::to_string(dpi) + " -o '" + drawn + "' '" + file +
                  "' " + std::to_string(page));
  EXPECT_EQ(m.status, 0) << m.output;
  EXPECT_TRUE(save_fixture::read_with_tool("cat", drawn, &pnm)) << pnm.errors;
  std::remove(drawn.c_str());
  return pnm;
}

// The PDF/A-1b validator's verdict on the file ("" when it is not there).
inline std::string preflight(const std::string &file) {
  const char *jars[] = {"preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging",
                        "javax.activation", "jaxb-api"};
  std::string cp;
  for (const char *jar : jars) {
    std::string path = std::string("/usr/share/java/") + jar + ".jar";
    if (access(path.c_str(), R_OK) != 0) return "";
    cp += (cp.empty() ? "" : ":") + path;
  }
  if (!save_fixture::have_tool("java")) return "";
  // its log lines go to stderr, the verdict to stdout
  return run("java -cp " + cp + " org.apache.pdfbox.preflight.Validator_A1b '" + file +
             "' 2>/dev/null | cat").output;
}

}  // namespace pdf_test
