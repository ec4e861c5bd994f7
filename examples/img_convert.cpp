// Converts an image file into another format, over the library's public C
// interface. The output format comes from the output name's extension (any
// letter case), from --format, or from a numeric save code as the third
// argument. Exit status: 0 success, 1 failed conversion, 2 usage error.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert_formats.h"
#include "convert_progress.h"
#include "korvex.h"

#ifndef KORV_VERSION
#define KORV_VERSION "unknown"
#endif

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char *g_program = "img_convert";

struct Options {
  const char *input = nullptr;
  const char *output = nullptr;
  const char *code_text = nullptr;  // the positional CODE
  const char *format_name = nullptr;
  int page = 0;  // 1-based; 0 when not given
  bool all_pages = false;
  bool append = false;
  bool progress = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
};

// ---- Messages ---------------------------------------------------------------

int usage_error(const std::string &message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", g_program,
               message.c_str(), g_program);
  return kExitUsage;
}

int file_error(const char *file, const std::string &reason) {
  std::fprintf(stderr, "%s: %s: %s\n", g_program, file, reason.c_str());
  return kExitFailed;
}

void print_help() {
  std::printf(
      "Usage: %s [OPTION]... IN OUT [CODE]\n"
      "Convert the image file IN into OUT. The output format comes from OUT's\n"
      "extension (any letter case), from --format, or from the numeric save\n"
      "CODE (-1: by extension); an existing OUT is replaced.\n"
      "\n"
      "  -f, --format NAME  write format NAME (list below)\n"
      "  -p, --page N       convert page N of IN (1 = the first)\n"
      "      --all-pages    convert every page of IN, in order, into a\n"
      "                     multi-page output format\n"
      "      --append       add the page(s) to an existing OUT of a multi-page\n"
      "                     format instead of replacing it\n"
      "      --progress     show a progress bar on standard error even when it\n"
      "                     is not a terminal\n"
      "  -q, --quiet        print nothing but errors\n"
      "  -h, --help         show this help and exit\n"
      "  -V, --version      show the version and exit\n"
      "\n"
      "Exit status: 0 on success, 1 when the conversion fails, 2 on a usage error.\n"
      "\n"
      "Formats (NAME, CODE, extensions; * = multi-page):\n",
      g_program);
  for (int i = 0; i < kSaveFormatCount; ++i) {
    const SaveFormat &f = kSaveFormats[i];
    std::printf("  %-15s %3d %c %-10s %s\n", f.name, f.code, f.multipage ? '*' : ' ',
                f.extensions, f.what);
  }
  std::printf("Also accepted: tif, jpg, jbig (= tiff-jbig), ras (= sunras).\n");
}

// ---- Command line ------------------------------------------------------------

// A whole decimal number in 0..INT_MAX: digits only, nothing around them.
bool parse_whole(const char *text, int *value) {
  if (text == nullptr || *text == 0) return false;
  long long v = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) return false;
  }
  *value = int(v);
  return true;
}

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool option_value(int argc, char **argv, int *i, const char *arg, const char *name,
                  const char **value) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') {
    *value = arg + n + 1;
    return true;
  }
  if (*i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
}

bool is_option(const char *arg, const char *long_name, const char *short_name) {
  const size_t n = std::strlen(long_name);
  if (std::strncmp(arg, long_name, n) == 0 && (arg[n] == 0 || arg[n] == '=')) return true;
  return short_name && std::strcmp(arg, short_name) == 0;
}

int parse_valued(int argc, char **argv, int *i, Options *o) {
  const char *arg = argv[*i];
  const char *value = nullptr;
  const bool page = is_option(arg, "--page", "-p");
  const char *name = page ? "--page" : "--format";
  if (!option_value(argc, argv, i, arg, name, &value))
    return usage_error(std::string("option '") + arg + "' needs a value");
  if (!page) {
    o->format_name = value;
    return 0;
  }
  if (!parse_whole(value, &o->page) || o->page < 1)
    return usage_error(std::string("bad page number '") + value +
                       "' (a whole number from 1)");
  return 0;
}

int parse_option(int argc, char **argv, int *i, Options *o) {
  const char *arg = argv[*i];
  if (is_option(arg, "--page", "-p") || is_option(arg, "--format", "-f"))
    return parse_valued(argc, argv, i, o);
  struct Flag {
    const char *long_name, *short_name;
    bool Options::*field;
  };
  static const Flag kFlags[] = {
      {"--all-pages", nullptr, &Options::all_pages}, {"--append", nullptr, &Options::append},
      {"--progress", nullptr, &Options::progress},   {"--quiet", "-q", &Options::quiet},
      {"--help", "-h", &Options::help},              {"--version", "-V", &Options::version},
  };
  for (const Flag &f : kFlags) {
    if (std::strcmp(arg, f.long_name) == 0 || (f.short_name && std::strcmp(arg, f.short_name) == 0)) {
      o->*f.field = true;
      return 0;
    }
  }
  return usage_error(std::string("unknown option '") + arg + "'");
}

// "-1", the save code that asks for the extension's format, is an argument.
bool is_negative_number(const char *arg) {
  int value;
  return arg[0] == '-' && parse_whole(arg + 1, &value);
}

int parse_command_line(int argc, char **argv, Options *o) {
  std::vector<const char *> positional;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (!options_end && std::strcmp(arg, "--") == 0) {
      options_end = true;
    } else if (!options_end && arg[0] == '-' && arg[1] != 0 && !is_negative_number(arg)) {
      int rc = parse_option(argc, argv, &i, o);
      if (rc != 0) return rc;
    } else {
      positional.push_back(arg);
    }
  }
  if (o->help || o->version) return 0;
  if (positional.size() < 2) return usage_error("missing IN or OUT");
  if (positional.size() > 3)
    return usage_error(std::string("unexpected argument '") + positional[3] + "'");
  o->input = positional[0];
  o->output = positional[1];
  o->code_text = positional.size() == 3 ? positional[2] : nullptr;
  if (o->page != 0 && o->all_pages) return usage_error("--page and --all-pages exclude each other");
  return 0;
}

// The output format the command line selects, or a usage error.
int choose_format(const Options &o, const SaveFormat **format) {
  if (o.code_text && o.format_name)
    return usage_error("give the output format either by --format or as CODE, not both");
  if (o.code_text && std::strcmp(o.code_text, "-1") != 0) {
    int code = 0;
    if (!parse_whole(o.code_text, &code) || (*format = format_by_code(code)) == nullptr)
      return usage_error(std::string("unknown save code '") + o.code_text + "' (see --help)");
    return 0;
  }
  if (o.format_name) {
    if ((*format = format_by_name(o.format_name)) == nullptr)
      return usage_error(std::string("unknown format '") + o.format_name + "' (see --help)");
    return 0;
  }
  if ((*format = format_by_extension(o.output)) == nullptr)
    return usage_error(std::string(o.output) +
                       ": the extension names no known output format; use --format");
  return 0;
}

// ---- Output file -------------------------------------------------------------

// The page(s) are written into a fresh directory beside the output and moved
// over it at the end, so a failure leaves an existing output untouched.
struct Staging {
  std::string target;  // the output, symbolic links followed
  std::string dir;
  std::string file;
};

bool copy_file(const char *from, const char *to) {
  FILE *in = std::fopen(from, "rb");
  if (!in) return false;
  FILE *out = std::fopen(to, "wb");
  bool ok = out != nullptr;
  char buffer[65536];
  size_t n;
  while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
    ok = std::fwrite(buffer, 1, n, out) == n;
  ok = ok && !std::ferror(in);
  if (out && std::fclose(out) != 0) ok = false;
  std::fclose(in);
  return ok;
}

// The staged names, for removal when a signal ends the program.
const char *volatile g_staged_file = nullptr;
const char *volatile g_staged_dir = nullptr;

void on_fatal_signal(int signal_number) {
  if (g_staged_file) unlink(g_staged_file);
  if (g_staged_dir) rmdir(g_staged_dir);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void staging_watch(const Staging *s) {
  g_staged_file = s ? s->file.c_str() : nullptr;
  g_staged_dir = s ? s->dir.c_str() : nullptr;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal_number, s ? on_fatal_signal : SIG_DFL);
}

void staging_drop(Staging *s) {
  staging_watch(nullptr);
  if (!s->file.empty()) unlink(s->file.c_str());
  if (!s->dir.empty()) rmdir(s->dir.c_str());
}

int staging_open(const char *output, bool append, Staging *s) {
  s->target = output;
  struct stat st;
  const bool exists = stat(output, &st) == 0;
  if (exists) {
    char *resolved = realpath(output, nullptr);
    if (resolved) s->target = resolved;
    std::free(resolved);
  }
  const size_t slash = s->target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : s->target.substr(0, slash + 1);
  std::string pattern = dir + (slash == std::string::npos ? "/" : "") + ".img_convert-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr)
    return file_error(output, std::string("cannot create: ") + std::strerror(errno));
  s->dir = pattern;
  s->file = s->dir + "/" + s->target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (append && exists && !copy_file(output, s->file.c_str())) {
    int rc = file_error(output, std::string("cannot copy for appending: ") + std::strerror(errno));
    staging_drop(s);
    return rc;
  }
  staging_watch(s);
  return 0;
}

int staging_commit(const char *output, Staging *s) {
  struct stat st;
  if (stat(s->target.c_str(), &st) == 0) chmod(s->file.c_str(), st.st_mode & 07777);
  if (rename(s->file.c_str(), s->target.c_str()) != 0) {
    int rc = file_error(output, std::string("cannot replace: ") + std::strerror(errno));
    staging_drop(s);
    return rc;
  }
  s->file.clear();
  staging_drop(s);
  return 0;
}

// ---- Conversion --------------------------------------------------------------

std::string input_reason(const char *input, int rc) {
  std::string reason = result_message(rc);
  if (rc == IMG_ERR_OPEN && access(input, R_OK) != 0)
    reason += std::string(" (") + std::strerror(errno) + ")";
  return reason;
}

std::string output_reason(int rc) {
  if (rc == IMG_ERR_UNKNOWN) return "no writer for this format in this build";
  return result_message(rc);
}

// Decodes page `page` (1-based) of the input and adds it to the staged file.
int convert_page(const Options &o, const SaveFormat &format, const Staging &s, int page,
                 int pages) {
  char label[64];
  std::snprintf(label, sizeof label, "page %d/%d: read", page, pages);
  progress_begin(label);
  const int slot = IMG_decompress_bitmap_page(o.input, page - 1);
  progress_end(slot >= 0);
  if (slot < 0) {
    std::string where = pages > 1 || o.page ? "page " + std::to_string(page) + ": " : "";
    return file_error(o.input, where + input_reason(o.input, slot));
  }
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  if (!o.quiet)
    std::printf("%s: page %d: %d x %d, %d bits\n", o.input, page, width, height, bits);
  std::snprintf(label, sizeof label, "page %d/%d: write", page, pages);
  progress_begin(label);
  const int rc = IMG_save_bitmap(slot, s.file.c_str(), format.code);
  progress_end(rc >= 0);
  IMG_delete_bitmap(slot);
  if (rc < 0) return file_error(o.output, output_reason(rc));
  return 0;
}

// The pages to convert: [first, last], 1-based, and the input's page count.
int choose_pages(const Options &o, const SaveFormat &format, int *first, int *last,
                 int *pages) {
  *first = *last = o.page ? o.page : 1;
  *pages = 1;
  if (!o.all_pages && o.page <= 1) return 0;
  const int count = IMGLOW_get_pages(o.input);
  if (count < 0) return file_error(o.input, input_reason(o.input, count));
  *pages = count > 0 ? count : 1;
  if (o.page > *pages)
    return file_error(o.input, "no such page: page " + std::to_string(o.page) + " of " +
                                   std::to_string(*pages));
  if (o.all_pages) {
    *first = 1;
    *last = *pages;
    if (*pages > 1 && !format.multipage)
      return usage_error(std::string(o.input) + " has " + std::to_string(*pages) +
                         " pages and format '" + format.name +
                         "' holds one; --all-pages needs a multi-page format");
  }
  return 0;
}

int convert(const Options &o, const SaveFormat &format) {
  int first, last, pages;
  int rc = choose_pages(o, format, &first, &last, &pages);
  if (rc != 0) return rc;
  Staging staging;
  rc = staging_open(o.output, o.append, &staging);
  if (rc != 0) return rc;
  for (int page = first; page <= last && rc == 0; ++page)
    rc = convert_page(o, format, staging, page, o.all_pages ? pages : 1);
  if (rc != 0) {
    staging_drop(&staging);
    return rc;
  }
  rc = staging_commit(o.output, &staging);
  if (rc == 0 && !o.quiet)
    std::printf("%s: written as %s, %d page(s)%s\n", o.output, format.name, last - first + 1,
                o.append ? " appended" : "");
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 0 && argv[0] && *argv[0]) {
    const char *slash = std::strrchr(argv[0], '/');
    g_program = slash ? slash + 1 : argv[0];
  }
  Options options;
  int rc = parse_command_line(argc, argv, &options);
  if (rc != 0) return rc;
  if (options.help) {
    print_help();
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", g_program, KORV_VERSION);
    return 0;
  }
  const SaveFormat *format = nullptr;
  rc = choose_format(options, &format);
  if (rc != 0) return rc;
  if (options.append && !format->multipage)
    return usage_error(std::string("--append needs a multi-page format; '") + format->name +
                       "' holds one page");
  if (!options.quiet && (options.progress || isatty(2))) progress_enable(options.progress);
  return convert(options, *format);
}
