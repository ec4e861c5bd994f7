/* Builds the lut-based test profiles of this folder with liblcms2:
 *   cc -O2 make_fixtures.c -o /tmp/make_fixtures $(pkg-config --cflags --libs lcms2) -lm
 *   /tmp/make_fixtures .
 * rgb_lut16_lab.icc   v2 RGB, A2B0/B2A0 lut16, Lab connection space
 * rgb_lut16_xyz.icc   v2 RGB, A2B0/B2A0 lut16, XYZ connection space
 * rgb_lutab_v4.icc    v4 RGB, A2B0 lutAtoB / B2A0 lutBtoA with curves, Lab
 * cmyk_lut16_lab.icc  v2 CMYK, A2B0/B2A0 lut16, Lab
 * cmyk_lutab_v4.icc   v4 CMYK, A2B0 lutAtoB / B2A0 lutBtoA, Lab
 * matrix_para_v4.icc  v4 RGB matrix/TRC with parametric curves
 * matrix_gamma_v2.icc v2 RGB matrix/TRC with one-gamma curves
 * gray_v2.icc         v2 grey with a one-gamma kTRC
 * The grids are small: the tests compare against the same profiles. */
#include <lcms2.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

static cmsHTRANSFORM to_pcs, from_pcs;
static int pcs_is_lab;

/* A plain ink model: CMYK to sRGB. */
static void cmyk_to_rgb(const double *cmyk, double *rgb) {
  for (int i = 0; i < 3; ++i) rgb[i] = (1 - cmyk[i]) * (1 - cmyk[3]);
}

static void rgb_to_cmyk(const double *rgb, double *cmyk) {
  double k = 1 - fmax(rgb[0], fmax(rgb[1], rgb[2]));
  for (int i = 0; i < 3; ++i) cmyk[i] = k < 1 ? (1 - rgb[i] - k) / (1 - k) : 0;
  cmyk[3] = k;
}

/* PCS values as lcms2 passes them to samplers: Lab or XYZ in 16-bit encoding. */
static void encode_pcs(const double *rgb, cmsUInt16Number *out) {
  double in[3] = {rgb[0], rgb[1], rgb[2]};
  if (pcs_is_lab) {
    cmsCIELab lab;
    cmsDoTransform(to_pcs, in, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
  } else {
    cmsCIEXYZ xyz;
    cmsDoTransform(to_pcs, in, &xyz, 1);
    cmsFloat2XYZEncoded(out, &xyz);
  }
}

static void decode_pcs(const cmsUInt16Number *in, double *rgb) {
  double out[3];
  if (pcs_is_lab) {
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    cmsDoTransform(from_pcs, &lab, out, 1);
  } else {
    cmsCIEXYZ xyz;
    cmsXYZEncoded2Float(&xyz, in);
    cmsDoTransform(from_pcs, &xyz, out, 1);
  }
  for (int i = 0; i < 3; ++i) rgb[i] = fmin(1, fmax(0, out[i]));
}

static int sample_rgb_a2b(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  double rgb[3] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
  encode_pcs(rgb, out);
  return 1;
}

static int sample_rgb_b2a(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  double rgb[3];
  decode_pcs(in, rgb);
  for (int i = 0; i < 3; ++i) out[i] = (cmsUInt16Number)floor(rgb[i] * 65535 + 0.5);
  return 1;
}

static int sample_cmyk_a2b(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  double cmyk[4], rgb[3];
  for (int i = 0; i < 4; ++i) cmyk[i] = in[i] / 65535.0;
  cmyk_to_rgb(cmyk, rgb);
  encode_pcs(rgb, out);
  return 1;
}

static int sample_cmyk_b2a(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) {
  double rgb[3], cmyk[4];
  decode_pcs(in, rgb);
  rgb_to_cmyk(rgb, cmyk);
  for (int i = 0; i < 4; ++i) out[i] = (cmsUInt16Number)floor(cmyk[i] * 65535 + 0.5);
  return 1;
}

/* Pipeline of curves, a grid and curves; the curves only for lutAtoB/BtoA. */
static cmsPipeline *make_lut(int in, int out, int grid, cmsSAMPLER16 sampler, int curves) {
  cmsPipeline *p = cmsPipelineAlloc(0, in, out);
  if (curves) {
    cmsToneCurve *c[4];
    for (int i = 0; i < in; ++i) c[i] = cmsBuildGamma(0, 1.0);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(0, in, c));
    for (int i = 0; i < in; ++i) cmsFreeToneCurve(c[i]);
  }
  cmsStage *clut = cmsStageAllocCLut16bit(0, grid, in, out, NULL);
  cmsStageSampleCLut16bit(clut, sampler, NULL, 0);
  cmsPipelineInsertStage(p, cmsAT_END, clut);
  if (curves) {
    cmsToneCurve *c[4];
    for (int i = 0; i < out; ++i) c[i] = cmsBuildGamma(0, 1.0);
    cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(0, out, c));
    for (int i = 0; i < out; ++i) cmsFreeToneCurve(c[i]);
  }
  return p;
}

static void write_profile(const char *dir, const char *name, int cmyk, int lab, double version,
                          int curves, int grid_a2b, int grid_b2a) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE pcs = lab ? cmsCreateLab4Profile(NULL) : cmsCreateXYZProfile();
  pcs_is_lab = lab;
  to_pcs = cmsCreateTransform(srgb, TYPE_RGB_DBL, pcs, lab ? TYPE_Lab_DBL : TYPE_XYZ_DBL,
                              INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  from_pcs = cmsCreateTransform(pcs, lab ? TYPE_Lab_DBL : TYPE_XYZ_DBL, srgb, TYPE_RGB_DBL,
                                INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(NULL);
  cmsSetProfileVersion(p, version);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmyk ? cmsSigCmykData : cmsSigRgbData);
  cmsSetPCS(p, lab ? cmsSigLabData : cmsSigXYZData);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU *desc = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(desc, "en", "US", name);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
  cmsMLUfree(desc);
  int n = cmyk ? 4 : 3;
  cmsPipeline *a2b = make_lut(n, 3, grid_a2b, cmyk ? sample_cmyk_a2b : sample_rgb_a2b, curves);
  cmsPipeline *b2a = make_lut(3, n, grid_b2a, cmyk ? sample_cmyk_b2a : sample_rgb_b2a, curves);
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  cmsWriteTag(p, cmsSigBToA0Tag, b2a);
  char path[512];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  cmsSaveProfileToFile(p, path);
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  cmsCloseProfile(p);
  cmsDeleteTransform(to_pcs);
  cmsDeleteTransform(from_pcs);
  cmsCloseProfile(srgb);
  cmsCloseProfile(pcs);
}

int main(int argc, char **argv) {
  const char *dir = argc > 1 ? argv[1] : ".";
  write_profile(dir, "rgb_lut16_lab.icc", 0, 1, 2.1, 0, 9, 9);
  write_profile(dir, "rgb_lut16_xyz.icc", 0, 0, 2.1, 0, 9, 9);
  write_profile(dir, "rgb_lutab_v4.icc", 0, 1, 4.3, 1, 9, 9);
  write_profile(dir, "cmyk_lut16_lab.icc", 1, 1, 2.1, 0, 5, 9);
  write_profile(dir, "cmyk_lutab_v4.icc", 1, 1, 4.3, 1, 5, 9);
  char path[512];
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  snprintf(path, sizeof path, "%s/matrix_para_v4.icc", dir);
  cmsSaveProfileToFile(p, path);
  cmsCloseProfile(p);
  cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve *g = cmsBuildGamma(NULL, 2.2);
  cmsToneCurve *curves[3] = {g, g, g};
  p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsSetProfileVersion(p, 2.1);
  snprintf(path, sizeof path, "%s/matrix_gamma_v2.icc", dir);
  cmsSaveProfileToFile(p, path);
  cmsCloseProfile(p);
  p = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsSetProfileVersion(p, 2.1);
  snprintf(path, sizeof path, "%s/gray_v2.icc", dir);
  cmsSaveProfileToFile(p, path);
  cmsCloseProfile(p);
  cmsFreeToneCurve(g);
  return 0;
}
