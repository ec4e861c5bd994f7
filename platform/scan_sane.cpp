// SANE scanners as devices of the source manager. The SANE library is
// loaded when first needed (libsane.so.1), so the library runs without it:
// the manager then offers no SANE source.
#include <dlfcn.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <strings.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scan_device.h"
#include "platform/scan_page.h"

namespace {

// The pointers hold good only while loaded is true. When one symbol is missing, loaded stays false
// although earlier pointers are already filled, so test loaded and never a single pointer.
struct SaneApi {
  bool loaded = false;
  SANE_Status (*init)(SANE_Int *, SANE_Auth_Callback);
  void (*exit)();
  SANE_Status (*get_devices)(const SANE_Device ***, SANE_Bool);
  SANE_Status (*open)(SANE_String_Const, SANE_Handle *);
  void (*close)(SANE_Handle);
  const SANE_Option_Descriptor *(*get_option_descriptor)(SANE_Handle, SANE_Int);
  SANE_Status (*control_option)(SANE_Handle, SANE_Int, SANE_Action, void *, SANE_Int *);
  SANE_Status (*get_parameters)(SANE_Handle, SANE_Parameters *);
  SANE_Status (*start)(SANE_Handle);
  SANE_Status (*read)(SANE_Handle, SANE_Byte *, SANE_Int, SANE_Int *);
  void (*cancel)(SANE_Handle);
};

// F is deduced from the field passed in, so the symbol is cast to whatever type that field
// declares. The compiler cannot check that the name and the field belong together; that has to be
// kept right by hand.
template <typename F>
bool bind(void *lib, const char *name, F *to) {
  *to = reinterpret_cast<F>(dlsym(lib, name));
  return *to != nullptr;
}

// Loading is tried once per process and a failure is remembered too, so a SANE library installed
// later is seen only after a restart. The library is never unloaded, which keeps the pointers
// valid.
const SaneApi &sane_api() {
  static SaneApi api;
  static std::once_flag once;
  std::call_once(once, [] {
    void *lib = dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    api.loaded = bind(lib, "sane_init", &api.init) && bind(lib, "sane_exit", &api.exit) &&
                 bind(lib, "sane_get_devices", &api.get_devices) &&
                 bind(lib, "sane_open", &api.open) && bind(lib, "sane_close", &api.close) &&
                 bind(lib, "sane_get_option_descriptor", &api.get_option_descriptor) &&
                 bind(lib, "sane_control_option", &api.control_option) &&
                 bind(lib, "sane_get_parameters", &api.get_parameters) &&
                 bind(lib, "sane_start", &api.start) && bind(lib, "sane_read", &api.read) &&
                 bind(lib, "sane_cancel", &api.cancel);
  });
  return api;
}

constexpr double kMillimetresPerInch = 25.4;
// A page larger than this (or than the allocator hands out) is refused.
constexpr size_t kLargestPageBytes = size_t(1) << 30;

// Finds part anywhere in text without regard to case, so "duplex" is found in "ADF Duplex".
bool contains(const char *text, const char *part) {
  const size_t n = std::strlen(part);
  for (const char *p = text; *p; ++p)
    if (strncasecmp(p, part, n) == 0) return true;
  return false;
}

// Backends choose their own source names, so the feeder is recognised by words in the name. "ADF
// Duplex" matches here too, which is why describe_sources() tests for duplex first.
bool is_feeder_source(const char *name) {
  return contains(name, "adf") || contains(name, "feeder") || contains(name, "automatic");
}

// A device is opened, described and then scanned from. describe() also stores the mode and source
// names that apply() sends later; without it they are empty and apply() leaves the scanner's mode
// and source as they are.
class SaneDevice : public ScanDevice {
 public:
  explicit SaneDevice(std::string name) : name_(std::move(name)) {}

  bool open() override {
    const SaneApi &api = sane_api();
    SANE_Int version = 0;
    if (!api.loaded || api.init(&version, nullptr) != SANE_STATUS_GOOD) return false;
    // Set as soon as sane_init has succeeded, so that close() on the failure paths below calls the
    // matching sane_exit.
    initialised_ = true;
    // An empty name stands for the first device SANE lists. The name found is kept, so a later
    // open() goes to the same device and skips the listing.
    if (name_.empty()) {
      const SANE_Device **list = nullptr;
      if (api.get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list || !list[0]) {
        close();
        return false;
      }
      // The list belongs to SANE and lasts only until the next listing or sane_exit, so the name
      // is copied.
      name_ = list[0]->name;
    }
    if (api.open(name_.c_str(), &handle_) != SANE_STATUS_GOOD) {
      // Cleared so that close() does not cancel or close a handle that was never opened.
      handle_ = nullptr;
      close();
      return false;
    }
    return true;
  }

  // Releases in the order SANE needs: the scan, the handle, then the library. Each step is tied to
  // a member that is cleared afterwards, so a second call does nothing, and neither does a call
  // when SANE was not loaded.
  void close() override {
    const SaneApi &api = sane_api();
    if (handle_) {
      api.cancel(handle_);
      api.close(handle_);
      handle_ = nullptr;
    }
    if (initialised_) api.exit();
    initialised_ = false;
  }

  std::string product_name() const override { return "sane:" + name_; }

  void describe(ScanCaps *caps) override {
    ScanCaps &c = *caps;
    describe_modes(&c);
    describe_resolution(&c);
    // Group 4 is offered although apply() sends no compression to the scanner: scan_page()
    // delivers plain rows, and the coding is done from those.
    ScanCap compression;
    compression.container = TWON_ENUMERATION;
    compression.values = {TWCP_NONE, TWCP_GROUP4};
    c[ICAP_COMPRESSION] = compression;
    describe_sources(&c);
  }

  // Reads the area now set on the scanner. An edge that cannot be read comes back as -1, so the
  // test for negative values catches both a missing option and a position outside the glass.
  bool current_frame(ScanFrame *f) override {
    const char *names[] = {SANE_NAME_SCAN_TL_X, SANE_NAME_SCAN_TL_Y, SANE_NAME_SCAN_BR_X,
                           SANE_NAME_SCAN_BR_Y};
    double mm[4];
    for (int i = 0; i < 4; ++i) {
      mm[i] = read_number(names[i], -1);
      if (mm[i] < 0) return false;
    }
    if (mm[2] <= mm[0] || mm[3] <= mm[1]) return false;
    *f = ScanFrame{mm[0] / kMillimetresPerInch, mm[1] / kMillimetresPerInch,
                   mm[2] / kMillimetresPerInch, mm[3] / kMillimetresPerInch};
    return true;
  }

  // Only the feeder state is asked of the device at the time of reading; other entries stay as
  // they were passed in.
  bool on_get(TW_UINT16 cap, ScanCap *entry) override {
    if (cap == CAP_FEEDERLOADED) entry->current = feeder_loaded();
    return true;
  }

  // No dialog is shown, so both flags are ignored. Ending the batch makes the next scan_page()
  // send its settings afresh.
  ScanEnableAnswer on_enable(bool, bool) override {
    end_batch();
    return SCAN_ENABLE_SCAN;
  }

  // One call is one page: send settings if a batch begins, start, read every byte, convert, then
  // read back the resolution. With the feeder the batch stays open between calls, and each
  // sane_start takes the next sheet.
  ScanPageStatus scan_page(const ScanRequest &s, ScanPage *page,
                           const std::atomic<bool> &stop) override {
    const SaneApi &api = sane_api();
    // Options are sent only before the first start of a batch. Later sheets reuse them, so a
    // changed request has no effect until end_batch() has run.
    if (!in_batch_) apply(s);
    in_batch_ = true;
    SANE_Status status = api.start(handle_);
    if (status != SANE_STATUS_GOOD) {
      end_batch();
      // Running out of sheets is how a feeder batch normally ends, so it is kept apart from a
      // failure.
      return status == SANE_STATUS_NO_DOCS     ? SCAN_PAGE_NO_PAPER
             : status == SANE_STATUS_CANCELLED ? SCAN_PAGE_STOPPED
                                               : SCAN_PAGE_FAILED;
    }
    SANE_Parameters p;
    std::vector<uint8_t> data;
    status = parameters(&p);
    if (status == SANE_STATUS_GOOD) status = read_all(&data, stop);
    // convert() works from this second reading of the parameters, taken once all data has arrived.
    if (status == SANE_STATUS_GOOD && parameters(&p) != SANE_STATUS_GOOD) status = SANE_STATUS_INVAL;
    // A flatbed batch is one page long. This must follow the parameters() call above, since the
    // cancel in end_batch() ends the frame they describe.
    if (!s.feeder) end_batch();
    // Tested before the failure case because a stop in the middle of a read may surface as some
    // other status. The repeated end_batch() has no effect if the batch is already closed.
    if (stop.load() || status == SANE_STATUS_CANCELLED) {
      end_batch();
      return SCAN_PAGE_STOPPED;
    }
    if (status != SANE_STATUS_GOOD || !convert(p, data, page)) {
      end_batch();
      return SCAN_PAGE_FAILED;
    }
    // The scanner may have rounded the request, so the page carries the value in force: if 310 was
    // asked and the device took 300, the page says 300. Separate options for the axes, where
    // active, override the common one.
    page->x_dpi = read_number(SANE_NAME_SCAN_RESOLUTION, s.x_dpi);
    page->y_dpi = page->x_dpi;
    if (find(SANE_NAME_SCAN_X_RESOLUTION) >= 0) page->x_dpi = read_number(SANE_NAME_SCAN_X_RESOLUTION, page->x_dpi);
    if (find(SANE_NAME_SCAN_Y_RESOLUTION) >= 0) page->y_dpi = read_number(SANE_NAME_SCAN_Y_RESOLUTION, page->y_dpi);
    return SCAN_PAGE_OK;
  }

  // Makes a read in progress return early. in_batch_ is left alone, because scan_page() sees the
  // cancelled status and ends the batch itself.
  void abort() override {
    if (handle_) sane_api().cancel(handle_);
  }

 private:
  SANE_Status parameters(SANE_Parameters *p) {
    return sane_api().get_parameters(handle_, p);
  }

  // Cancels only if a batch was begun, so it can be called on any path and more than once.
  void end_batch() {
    if (handle_ && in_batch_) sane_api().cancel(handle_);
    in_batch_ = false;
  }

  // ---- Options ----
  int find(const char *name) const {
    const SaneApi &api = sane_api();
    // Option 0 holds the number of options, so the search starts at 1 and ends at the first null
    // descriptor. An inactive option counts as absent. Indexes are not cached, since setting one
    // option can switch others on or off.
    for (SANE_Int i = 1;; ++i) {
      const SANE_Option_Descriptor *d = api.get_option_descriptor(handle_, i);
      if (!d) return -1;
      if (d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) return i;
    }
  }

  // The descriptor belongs to SANE and must not be freed.
  const SANE_Option_Descriptor *descriptor(const char *name) const {
    const int i = find(name);
    return i < 0 ? nullptr : sane_api().get_option_descriptor(handle_, i);
  }

  // Empty when the option is absent, is not a string or has no list of choices. SANE ends the list
  // with a null pointer.
  std::vector<std::string> string_list(const char *name) const {
    std::vector<std::string> out;
    const SANE_Option_Descriptor *d = descriptor(name);
    if (d && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
      for (const SANE_String_Const *s = d->constraint.string_list; *s; ++s) out.push_back(*s);
    return out;
  }

  // Element 0 is the count, so {3, 75, 150, 300} gives 75, 150 and 300. Fixed-point entries lose
  // their fraction.
  std::vector<int> word_list(const char *name) const {
    std::vector<int> out;
    const SANE_Option_Descriptor *d = descriptor(name);
    if (d && d->constraint_type == SANE_CONSTRAINT_WORD_LIST)
      for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
        out.push_back(d->type == SANE_TYPE_FIXED ? int(SANE_UNFIX(d->constraint.word_list[i]))
                                                 : d->constraint.word_list[i]);
    return out;
  }

  double read_number(const char *name, double fallback) const {
    const SANE_Option_Descriptor *d = descriptor(name);
    // The size must be that of one word, since SANE writes d->size bytes into w; an option holding
    // an array would overrun it.
    if (!d || d->size != sizeof(SANE_Word) ||
        (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
      return fallback;
    SANE_Word w = 0;
    if (sane_api().control_option(handle_, find(name), SANE_ACTION_GET_VALUE, &w, nullptr) !=
        SANE_STATUS_GOOD)
      return fallback;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
  }

  std::string read_string(const char *name) const {
    const SANE_Option_Descriptor *d = descriptor(name);
    if (!d || d->type != SANE_TYPE_STRING || d->size <= 0) return "";
    // The extra zero byte ends the string even if the backend fills the whole option.
    std::vector<char> buffer(size_t(d->size) + 1, 0);
    if (sane_api().control_option(handle_, find(name), SANE_ACTION_GET_VALUE, buffer.data(),
                                  nullptr) != SANE_STATUS_GOOD)
      return "";
    return buffer.data();
  }

  // Does nothing when the option is absent, read-only or not a single number, and reports no
  // failure. Whole-number options are rounded: 299.6 is sent as 300.
  void set_number(const char *name, double value) {
    const SANE_Option_Descriptor *d = descriptor(name);
    if (!d || !SANE_OPTION_IS_SETTABLE(d->cap) || d->size != sizeof(SANE_Word)) return;
    SANE_Word w;
    if (d->type == SANE_TYPE_FIXED) w = SANE_FIX(value);
    else if (d->type == SANE_TYPE_INT) w = SANE_Word(std::lround(value));
    else return;
    sane_api().control_option(handle_, find(name), SANE_ACTION_SET_VALUE, &w, nullptr);
  }

  void set_string(const char *name, const std::string &value) {
    const SANE_Option_Descriptor *d = descriptor(name);
    if (!d || !SANE_OPTION_IS_SETTABLE(d->cap) || d->type != SANE_TYPE_STRING) return;
    // The backend may read the full option size, and the value may be longer than that, so the
    // buffer has room for both plus a terminator. For size 8 and "Gray" it is 13 bytes: four
    // letters, then zeros.
    std::vector<char> buffer(size_t(d->size > 0 ? d->size : 1) + value.size() + 1, 0);
    std::memcpy(buffer.data(), value.c_str(), value.size());
    sane_api().control_option(handle_, find(name), SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
  }

  // Returns the backend's own spelling of the first match, which is the form it accepts back in
  // set_string().
  std::string mode_named(const char *part) const {
    for (const std::string &m : string_list(SANE_NAME_SCAN_MODE))
      if (contains(m.c_str(), part)) return m;
    return "";
  }

  // Only a word list counts; a depth option without one gives false for every depth.
  bool has_depth(int depth) const {
    for (int d : word_list(SANE_NAME_BIT_DEPTH))
      if (d == depth) return true;
    return false;
  }

  // Bilevel comes from a line-art mode, or a grey mode at depth 1.
  void describe_modes(ScanCaps *c) {
    ScanCap types, depths;
    types.container = depths.container = TWON_ENUMERATION;
    // These names serve two purposes: they decide below what is offered, and apply() sends them
    // back to the scanner.
    lineart_ = mode_named(SANE_VALUE_SCAN_MODE_LINEART);
    grey_ = mode_named(SANE_VALUE_SCAN_MODE_GRAY);
    colour_ = mode_named(SANE_VALUE_SCAN_MODE_COLOR);
    if (!lineart_.empty() || (!grey_.empty() && has_depth(1))) {
      types.values.push_back(TWPT_BW);
      depths.values.push_back(1);
    }
    if (!grey_.empty()) {
      types.values.push_back(TWPT_GRAY);
      depths.values.push_back(8);
    }
    if (!colour_.empty()) {
      types.values.push_back(TWPT_RGB);
      depths.values.push_back(24);
    }
    // With no mode recognised, 8-bit grey is offered; grey_ is still empty then, so apply() sends
    // no mode.
    if (types.values.empty()) types.values = {TWPT_GRAY}, depths.values = {8};
    // The device's current mode is the first value.
    const std::string mode = read_string(SANE_NAME_SCAN_MODE);
    double type = types.values[0];
    // The empty test matters: an unreadable mode is "" and would otherwise equal the empty name of
    // a mode the scanner lacks.
    if (!mode.empty() && mode == colour_) type = TWPT_RGB;
    else if (!mode.empty() && mode == grey_) type = read_number(SANE_NAME_BIT_DEPTH, 8) == 1 ? TWPT_BW : TWPT_GRAY;
    else if (!mode.empty() && mode == lineart_) type = TWPT_BW;
    types.current = types.initial = type;
    // Keeps the depth in step with the type, so a grey mode now at depth 1 is reported as black
    // and white with 1 bit.
    depths.current = depths.initial = type == TWPT_RGB ? 24 : type == TWPT_GRAY ? 8 : 1;
    (*c)[ICAP_PIXELTYPE] = types;
    (*c)[ICAP_BITDEPTH] = depths;
  }

  void describe_resolution(ScanCaps *c) {
    ScanCap r;
    r.type = TWTY_FIX32;
    const SANE_Option_Descriptor *d = descriptor(SANE_NAME_SCAN_RESOLUTION);
    if (d && d->constraint_type == SANE_CONSTRAINT_RANGE) {
      const bool fixed = d->type == SANE_TYPE_FIXED;
      r.container = TWON_RANGE;
      r.minimum = fixed ? SANE_UNFIX(d->constraint.range->min) : d->constraint.range->min;
      r.maximum = fixed ? SANE_UNFIX(d->constraint.range->max) : d->constraint.range->max;
      r.step = fixed ? SANE_UNFIX(d->constraint.range->quant) : d->constraint.range->quant;
      // SANE uses a quantum of 0 for a range without steps; the range here gets steps of 1
      // instead.
      if (r.step <= 0) r.step = 1;
    } else if (d && d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
      r.container = TWON_ENUMERATION;
      for (int v : word_list(SANE_NAME_SCAN_RESOLUTION)) r.values.push_back(v);
    }
    r.current = r.initial = read_number(SANE_NAME_SCAN_RESOLUTION, 300);
    (*c)[ICAP_XRESOLUTION] = r;
    (*c)[ICAP_YRESOLUTION] = r;
  }

  void describe_sources(ScanCaps *c) {
    for (const std::string &s : string_list(SANE_NAME_SCAN_SOURCE)) {
      // Of {"Flatbed", "ADF", "ADF Duplex"} each name lands in its own member. For the duplex and
      // feeder names a later match replaces an earlier one, while the flatbed keeps the first.
      if (contains(s.c_str(), "duplex")) duplex_source_ = s;
      else if (is_feeder_source(s.c_str())) feeder_source_ = s;
      else if (flatbed_source_.empty()) flatbed_source_ = s;
    }
    ScanCap flag;
    flag.type = TWTY_BOOL;
    if (!feeder_source_.empty() || !duplex_source_.empty()) {
      (*c)[CAP_FEEDERENABLED] = flag;
      (*c)[CAP_AUTOFEED] = flag;
      ScanCap loaded = flag;
      loaded.read_only = true;
      (*c)[CAP_FEEDERLOADED] = loaded;
    }
    ScanCap duplex;
    duplex.read_only = true;
    duplex.current = duplex_source_.empty() ? TWDX_NONE : TWDX_1PASSDUPLEX;
    (*c)[CAP_DUPLEX] = duplex;
    if (!duplex_source_.empty()) (*c)[CAP_DUPLEXENABLED] = flag;
  }

  // A feeder sensor where the backend has one; else paper is assumed, and
  // an empty feeder shows when the page starts.
  bool feeder_loaded() const {
    const SANE_Option_Descriptor *d = descriptor("page-loaded");
    if (!d || d->type != SANE_TYPE_BOOL) return true;
    // Starts as true so that a read that fails without writing a value still counts as paper
    // present.
    SANE_Bool loaded = SANE_TRUE;
    sane_api().control_option(handle_, find("page-loaded"), SANE_ACTION_GET_VALUE, &loaded, nullptr);
    return loaded != SANE_FALSE;
  }

  // The mode goes before the depth and the source before the frame, because in SANE setting one
  // option can change which others are active and what values they take.
  void apply(const ScanRequest &s) {
    if (s.pixel_type == TWPT_RGB && !colour_.empty()) {
      set_string(SANE_NAME_SCAN_MODE, colour_);
      // This depth is per sample; three samples of 8 bits make the 24 bits given in ICAP_BITDEPTH.
      set_number(SANE_NAME_BIT_DEPTH, 8);
    } else if (s.pixel_type == TWPT_BW && !lineart_.empty()) {
      set_string(SANE_NAME_SCAN_MODE, lineart_);
    } else if (!grey_.empty()) {
      set_string(SANE_NAME_SCAN_MODE, grey_);
      // Also reached by a colour request on a scanner without a colour mode, which is then scanned
      // in 8-bit grey. Black and white without a line-art mode becomes grey at depth 1.
      set_number(SANE_NAME_BIT_DEPTH, s.pixel_type == TWPT_BW ? 1 : 8);
    }
    if (find(SANE_NAME_SCAN_X_RESOLUTION) >= 0) {
      set_number(SANE_NAME_SCAN_X_RESOLUTION, s.x_dpi);
      set_number(SANE_NAME_SCAN_Y_RESOLUTION, s.y_dpi);
    } else {
      set_number(SANE_NAME_SCAN_RESOLUTION, s.x_dpi);
    }
    // A duplex request falls back to the plain feeder source when no duplex source was found. An
    // empty result leaves the scanner's source unchanged.
    const std::string source = s.feeder ? (s.duplex && !duplex_source_.empty() ? duplex_source_
                                                                               : feeder_source_)
                                        : flatbed_source_;
    if (!source.empty()) set_string(SANE_NAME_SCAN_SOURCE, source);
    set_number(SANE_NAME_SCAN_TL_X, s.frame.left * kMillimetresPerInch);
    set_number(SANE_NAME_SCAN_TL_Y, s.frame.top * kMillimetresPerInch);
    // Far edges half a pixel out, so that a device that counts whole pixels
    // inside the frame gets all of them.
    set_number(SANE_NAME_SCAN_BR_X, (s.frame.right + 0.5 / s.x_dpi) * kMillimetresPerInch);
    // For a bottom edge of 11 inches at 300 dpi this sends about 279.44 mm rather than 279.40.
    set_number(SANE_NAME_SCAN_BR_Y, (s.frame.bottom + 0.5 / s.y_dpi) * kMillimetresPerInch);
  }

  // ---- Data ----
  SANE_Status read_all(std::vector<uint8_t> *data, const std::atomic<bool> &stop) {
    const SaneApi &api = sane_api();
    const size_t limit = std::min(kLargestPageBytes, plat_global_max_size() / 2);
    std::vector<uint8_t> chunk(65536);
    for (;;) {
      // The stop flag is seen only between chunks; a read that is blocked has to be ended through
      // abort().
      if (stop.load()) return SANE_STATUS_CANCELLED;
      SANE_Int got = 0;
      const SANE_Status status = api.read(handle_, chunk.data(), SANE_Int(chunk.size()), &got);
      if (status == SANE_STATUS_EOF) return SANE_STATUS_GOOD;
      if (status != SANE_STATUS_GOOD) return status;
      // The count is checked before it is used as a length, and the limit before the data grows.
      // Going over the limit makes the page fail instead of cutting it short.
      if (got < 0 || size_t(got) > chunk.size() || data->size() + size_t(got) > limit)
        return SANE_STATUS_NO_MEM;
      data->insert(data->end(), chunk.data(), chunk.data() + got);
    }
  }

  // The frame's rows as a page: grey 1, 8 or 16 bits, RGB 8 or 16 bits.
  static bool convert(const SANE_Parameters &p, const std::vector<uint8_t> &data, ScanPage *page) {
    const bool rgb = p.format == SANE_FRAME_RGB;
    if ((!rgb && p.format != SANE_FRAME_GRAY) || p.bytes_per_line <= 0 || p.pixels_per_line <= 0)
      return false;
    if (p.depth != 1 && p.depth != 8 && p.depth != 16) return false;
    if (rgb && p.depth == 1) return false;
    const size_t line = size_t(p.bytes_per_line);
    const size_t samples = size_t(p.pixels_per_line) * (rgb ? 3 : 1);
    // Bytes that hold pixels in one line: for 2550 pixels, 319 at 1 bit, 7650 in 8-bit RGB and
    // 15300 in 16-bit RGB. A backend may pad its lines beyond this but may not send less.
    const size_t needed = p.depth == 1 ? (size_t(p.pixels_per_line) + 7) / 8 : samples * (p.depth / 8);
    if (needed > line) return false;
    // Rows are counted from the data received, as SANE may not know the height beforehand. An
    // incomplete last line is dropped: 1000 bytes in lines of 319 give 3 rows.
    const int rows = int(std::min<size_t>(data.size() / line, 1 << 20));
    const int bits = p.depth == 1 ? 1 : rgb ? 24 : 8;
    if (!scan_page_shape(page, p.pixels_per_line, rows, bits)) return false;
    for (int y = 0; y < rows; ++y) {
      const uint8_t *in = data.data() + size_t(y) * line;
      uint8_t *out = page->rows.data() + size_t(y) * page->stride;
      if (bits == 1) {
        // SANE's line art marks black with a set bit.
        for (size_t i = 0; i < needed; ++i) out[i] = uint8_t(~in[i]);
        // Sets the unused bits of the last pixel byte, so the padding is white whatever the
        // scanner sent. At width 10, 0xff >> 2 is 0x3f and sets the low six bits.
        if (p.pixels_per_line % 8) out[needed - 1] |= uint8_t(0xff >> (p.pixels_per_line % 8));
        continue;
      }
      for (size_t i = 0; i < samples; ++i) {
        uint8_t v;
        if (p.depth == 16) {
          uint16_t w;
          std::memcpy(&w, in + 2 * i, 2);
          // Samples of 16 bits come in the machine's byte order, and the high byte is kept: 0xABCD
          // becomes 0xAB.
          v = uint8_t(w >> 8);
        } else {
          v = in[i];
        }
        // RGB samples go to blue, green, red order.
        out[rgb ? i - i % 3 + (2 - i % 3) : i] = v;
      }
    }
    return true;
  }

  std::string name_;
  // True while a sane_exit is owed for a successful sane_init.
  bool initialised_ = false;
  SANE_Handle handle_ = nullptr;
  // True from the first page's settings until end_batch().
  bool in_batch_ = false;
  // Names as the backend spells them; empty when the scanner has no such mode or source.
  std::string lineart_, grey_, colour_;
  std::string flatbed_source_, feeder_source_, duplex_source_;
};

}  // namespace

// The first call loads the library, so it may take a moment.
bool scan_sane_available() { return sane_api().loaded; }

// Null when SANE cannot be loaded. The scanner itself is not touched until open(), so a wrong name
// shows only there.
std::shared_ptr<ScanDevice> scan_sane_make(const std::string &device) {
  if (!scan_sane_available()) return nullptr;
  return std::make_shared<SaneDevice>(device);
}
