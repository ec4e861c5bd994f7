// Face-name substitution, typeface identifiers and the size rules of AFP
// fonts.
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "documents/afp/afp_fonts.h"

namespace {

// Face names are turned into device faces by two tables of these rows, searched from the top,
// where the first match wins. Fixed-pitch faces must equal `from`, while proportional ones need
// only begin with it, both without regard to case. Row order therefore matters in the second
// table: "Arial Narrow" has to stand before "Aria", or it would become plain "Arial". `to_fixed`
// is read for proportional rows alone.
struct FaceRule {
  const char *from;
  const char *to;
  bool to_fixed;
};

// Fixed-pitch faces: whole names.
const FaceRule kFixedRules[] = {
    {"Apl", "Courier New", false},        {"Book", "Courier New", false},
    {"Essay", "Courier New", false},      {"Ocr", "OCR A Extended", false},
    {"Proprinter", "Courier New", false}, {"Serif", "Courier New", false},
    {"Symbol", "Courier New", false},     {"Gothic", "Courier New", false},
    {"Courier", "Courier New", false},
};

// Proportional faces: the first rule whose name begins the face.
const FaceRule kProportionalRules[] = {
    {"Times", "Times New Roman", false},   {"Ocr", "OCR A Extended", false},
    {"Book", "Book Antiqua", false},       {"Essay", "Arial", false},
    {"Gothic", "Courier New", false},      {"Proprinter", "Courier", false},
    {"Arabic", "Times New Roman", false},  {"Helvetica", "Arial", false},
    {"Hebrew", "Arial", false},            {"Boldface", "Times New Roman", false},
    {"Letter", "Courier New", true},       {"Courier", "Courier New", true},
    {"Humnst777", "Arial Narrow", false},  {"Arial Narrow", "Arial Narrow", false},
    {"Aria", "Arial", false},              {"IDAutomationOCRB", "OCR A Extended", false},
    {"AGaramond", "Garamond", false},      {"Scala", "Arial", false},
    {"DATA1", "Courier New", true},
};

bool begins(const char *face, const char *prefix) {
  size_t n = 0;
  while (prefix[n] != 0) ++n;
  return strncasecmp(face, prefix, n) == 0;
}

void replace(char *face, size_t size, const char *with) {
  if (size > 0) std::snprintf(face, size, "%s", with);
}

}  // namespace

// A face that no rule fits stays as it is, so calling this with a device face such as "Garamond"
// is harmless.
void afp_substitute_face(char *face, size_t size, bool *fixed) {
  if (*fixed) {
    for (const FaceRule &r : kFixedRules)
      if (strcasecmp(face, r.from) == 0) return replace(face, size, r.to);
    return;
  }
  // An empty face begins with none of the prefixes, so it needs its own default. An empty
  // fixed-pitch face stays empty.
  if (face[0] == 0) return replace(face, size, "Arial");
  for (const FaceRule &r : kProportionalRules) {
    if (!begins(face, r.from)) continue;
    // Callers work out the increment after this call, because the pitch decides the divisor: a
    // height of 40 gives 24 when fixed and 13 when not.
    if (r.to_fixed) *fixed = true;
    return replace(face, size, r.to);
  }
}

int afp_default_increment(int height, bool fixed) {
  return int(std::lround(height / (fixed ? 1.66 : 3.0)));
}

// A point is 1/72 inch, so 10 points at 300 dpi are 41.67, rounded to 42.
int afp_points_to_pixels(double points, int dpi) { return int(std::lround(points * dpi / 72.0)); }

// The default case gives unlisted identifiers a face too, so `face` is never null.
AfpTypeface afp_typeface_of(int fgid) {
  switch (fgid) {
    case 420: return {"Courier New", true, false, true};
    case 424: return {"Courier New", false, true, true};
    case 428: return {"Courier New", true, true, true};
    case 2304: return {"Arial", false, false, false};
    case 2305: return {"Arial", true, false, false};
    case 2306: return {"Arial", false, true, false};
    case 2307: return {"Arial", true, true, false};
    case 2308:
    case 5687:
    case 5707: return {"Times New Roman", false, false, false};
    case 2309: return {"Times New Roman", true, false, false};
    case 2310: return {"Times New Roman", false, true, false};
    case 2311: return {"Times New Roman", true, true, false};
    default: return {"Courier New", false, false, true};  // 416, 2560 and the rest
  }
}
