// The native entry points of the Java classes Vorn/JNI and Vorn/Vornlib:
// Java arrays and strings become the core's blocks and texts, decoded rows
// go back through the Vornlib object's methods.
#if KORV_HAVE_JNI
#include <jni.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/slot.h"
#include "korvex.h"

// The drawing plug-in's hand-offs; a build without them answers the
// missing-plug-in codes.
extern "C" {
KORV_API void *IMGLOW_get_dwg_layers(void *block, int *count) __attribute__((weak));
KORV_API void *IMG_dwg_to_svg_mem(void *block, int *size, int *status, int *layers, int layout)
    __attribute__((weak));
KORV_API int IMG_vector_to_svg(const char *input, const char *output, int page) __attribute__((weak));
KORV_API void *IMG_vector_to_svg_mem(void *block, int *size, int *status, int page) __attribute__((weak));
KORV_API int IMGLOW_set_dwg_path(const char *folder) __attribute__((weak));
}

namespace {

constexpr int kMissingDrawingPlugin = -39;
constexpr int kMissingSetting = -33;
constexpr int kJavaException = IMG_ERR_STOPPED;

// A Java byte array copied into one of the library's global blocks.
class BlockCopy {
 public:
  BlockCopy(JNIEnv *env, jbyteArray array) {
    if (!array) return;
    const jsize n = env->GetArrayLength(array);
    block_ = IMGLOW_global_alloc(size_t(n > 0 ? n : 1));
    if (block_ && n > 0) env->GetByteArrayRegion(array, 0, n, static_cast<jbyte *>(block_));
  }
  ~BlockCopy() { IMGLOW_global_free(block_); }
  BlockCopy(const BlockCopy &) = delete;
  BlockCopy &operator=(const BlockCopy &) = delete;
  void *get() const { return block_; }

 private:
  void *block_ = nullptr;
};

// A Java string as modified UTF-8 for the call.
class Text {
 public:
  Text(JNIEnv *env, jstring s) : env_(env), s_(s) {
    if (s) chars_ = env->GetStringUTFChars(s, nullptr);
  }
  ~Text() {
    if (chars_) env_->ReleaseStringUTFChars(s_, chars_);
  }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  const char *get() const { return chars_; }

 private:
  JNIEnv *env_;
  jstring s_;
  const char *chars_ = nullptr;
};

bool failed(JNIEnv *env) { return env->ExceptionCheck() == JNI_TRUE; }

// Hands the slot's rows to the object, bottom row first, each with its
// top-down index. A negative answer of set_header, a Java exception or a
// negative answer of put_raster stops the delivery with a negative code.
int deliver_rows(JNIEnv *env, jobject object, int slot, jclass cls, jmethodID put) {
  int width = 0, height = 0, bits = 0;
  // The answer is the header's address, which a 32-bit process may hold
  // above 2 GiB: only the error value itself tells a bad slot.
  if (IMG_bitmap_info(slot, &width, &height, &bits) == IMG_ERR_HANDLE) return IMG_ERR_HANDLE;
  const int length = dib_bytes_per_line(width, bits);
  jbyteArray row = env->NewByteArray(length);
  if (!row || failed(env)) return IMG_ERR_NO_MEMORY;
  std::vector<uint8_t> buffer(static_cast<size_t>(length));
  int rc = 0;
  for (int i = 0; i < height && rc >= 0; ++i) {
    const int index = height - 1 - i;
    if (IMGLOW_get_raster(slot, buffer.data(), index, length) < 0) {
      rc = IMG_ERR_READ;
      break;
    }
    env->SetByteArrayRegion(row, 0, length, reinterpret_cast<const jbyte *>(buffer.data()));
    const jint answer = env->CallIntMethod(object, put, row, index, length);
    if (failed(env)) rc = kJavaException;
    else if (answer < 0) rc = answer;
  }
  env->DeleteLocalRef(row);
  (void)cls;
  return rc;
}

int jni_deliver_rows(JNIEnv *env, jobject object, int slot) {
  jclass cls = env->FindClass("Vorn/Vornlib");
  if (!cls || failed(env)) return kJavaException;
  jmethodID set_header = env->GetMethodID(cls, "set_header", "(III)I");
  jmethodID put = env->GetMethodID(cls, "put_raster", "([BII)I");
  if (!set_header || !put || failed(env)) return kJavaException;
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  const jint answer = env->CallIntMethod(object, set_header, width, height, bits);
  if (failed(env)) return kJavaException;
  if (answer < 0) return answer;
  return deliver_rows(env, object, slot, cls, put);
}

int jni_new_image_object(JNIEnv *env, int slot) {
  jclass cls = env->FindClass("Vorn/Vornlib");
  if (!cls || failed(env)) return kJavaException;
  jmethodID init = env->GetMethodID(cls, "<init>", "(III)V");
  jmethodID put = env->GetMethodID(cls, "put_raster", "([BII)I");
  if (!init || !put || failed(env)) return kJavaException;
  int width = 0, height = 0, bits = 0;
  IMG_bitmap_info(slot, &width, &height, &bits);
  jobject object = env->NewObject(cls, init, width, height, bits);
  if (!object || failed(env)) return kJavaException;
  const int rc = deliver_rows(env, object, slot, cls, put);
  env->DeleteLocalRef(object);
  return rc;
}

// The decode's slot handed to Java and freed; the decode's code when it
// failed, the delivery's when that failed, else the slot number.
int decoded_to_object(JNIEnv *env, jobject object, int slot) {
  if (slot < 0) return slot;
  const int rc = object ? jni_deliver_rows(env, object, slot) : jni_new_image_object(env, slot);
  IMG_delete_bitmap(slot);
  return rc < 0 ? rc : slot;
}

// A String from bytes of unknown encoding: each byte as its own character,
// so that any bytes give a valid string.
jstring string_of_bytes(JNIEnv *env, const char *bytes, size_t limit) {
  size_t n = 0;
  while (n < limit && bytes[n]) ++n;
  std::vector<jchar> chars(n);
  for (size_t i = 0; i < n; ++i) chars[i] = jchar(uint8_t(bytes[i]));
  return env->NewString(chars.data(), jsize(n));
}

jbyteArray svg_array(JNIEnv *env, void *block, int size) {
  if (!block) return nullptr;
  jbyteArray out = nullptr;
  if (size >= 0) {
    out = env->NewByteArray(size);
    if (out) env->SetByteArrayRegion(out, 0, size, static_cast<const jbyte *>(block));
  }
  IMGLOW_global_free(block);
  return out;
}

void put_int(JNIEnv *env, jintArray array, jint value) {
  if (array && env->GetArrayLength(array) > 0) env->SetIntArrayRegion(array, 0, 1, &value);
}

jint get_int(JNIEnv *env, jintArray array) {
  jint v = 0;
  if (array && env->GetArrayLength(array) > 0) env->GetIntArrayRegion(array, 0, 1, &v);
  return v;
}

}  // namespace

extern "C" {

KORV_API JNIEXPORT jint JNICALL Java_Vorn_JNI_IMG_1decompress_1bitmap_1mem__LVorn_Vornlib_2_3BI(
    JNIEnv *env, jclass, jobject object, jbyteArray image, jint page) {
  BlockCopy copy(env, image);
  if (!copy.get()) return IMG_ERR_NO_MEMORY;
  return decoded_to_object(env, object, IMG_decompress_bitmap_mem(copy.get(), page));
}

KORV_API JNIEXPORT jint JNICALL Java_Vorn_JNI_IMG_1decompress_1bitmap_1mem___3BI(JNIEnv *env, jclass,
                                                                               jbyteArray image,
                                                                               jint page) {
  BlockCopy copy(env, image);
  if (!copy.get()) return IMG_ERR_NO_MEMORY;
  const int rc = decoded_to_object(env, nullptr, IMG_decompress_bitmap_mem(copy.get(), page));
  return rc < 0 ? rc : 0;
}

KORV_API JNIEXPORT jint JNICALL
Java_Vorn_JNI_IMG_1decompress_1bitmap_1page__LVorn_Vornlib_2Ljava_lang_String_2I(JNIEnv *env, jclass,
                                                                                 jobject object,
                                                                                 jstring path, jint page) {
  Text text(env, path);
  if (!text.get()) return IMG_ERR_BAD_NAME;
  return decoded_to_object(env, object, IMG_decompress_bitmap_page(text.get(), page));
}

KORV_API JNIEXPORT jint JNICALL Java_Vorn_JNI_IMG_1decompress_1bitmap_1page__Ljava_lang_String_2I(
    JNIEnv *env, jclass, jstring path, jint page) {
  Text text(env, path);
  if (!text.get()) return IMG_ERR_BAD_NAME;
  const int rc = decoded_to_object(env, nullptr, IMG_decompress_bitmap_page(text.get(), page));
  return rc < 0 ? rc : 0;
}

KORV_API JNIEXPORT jint JNICALL Java_Vorn_JNI_IMGLOW_1get_1pages(JNIEnv *env, jclass, jbyteArray image) {
  BlockCopy copy(env, image);
  if (!copy.get()) return IMG_ERR_NO_MEMORY;
  return IMGLOW_get_pages_mem(copy.get());
}

KORV_API JNIEXPORT jint JNICALL Java_Vorn_JNI_IMGLOW_1set_1dwg_1path(JNIEnv *env, jclass, jstring folder) {
  Text text(env, folder);
  if (!IMGLOW_set_dwg_path) return kMissingSetting;
  return IMGLOW_set_dwg_path(text.get());
}

KORV_API JNIEXPORT jobjectArray JNICALL Java_Vorn_JNI_IMGLOW_1get_1dwg_1layers(JNIEnv *env, jclass,
                                                                             jbyteArray drawing,
                                                                             jintArray count) {
  BlockCopy copy(env, drawing);
  int n = IMG_ERR_NO_MEMORY;
  void *layers = nullptr;
  if (copy.get()) {
    if (IMGLOW_get_dwg_layers) layers = IMGLOW_get_dwg_layers(copy.get(), &n);
    else n = kMissingSetting;
  }
  put_int(env, count, n);
  if (n < 0 || (!layers && n > 0)) {
    IMGLOW_global_free(layers);
    return nullptr;
  }
  jclass string_class = env->FindClass("java/lang/String");
  jobjectArray out = string_class ? env->NewObjectArray(2 * n + 2, string_class, nullptr) : nullptr;
  const char *records = static_cast<const char *>(layers);
  for (int i = 0; out && i < n && !failed(env); ++i) {
    jstring name = string_of_bytes(env, records + 128 * size_t(i), 64);
    jstring colour = string_of_bytes(env, records + 128 * size_t(i) + 64, 64);
    env->SetObjectArrayElement(out, 2 * i, name);
    env->SetObjectArrayElement(out, 2 * i + 1, colour);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(colour);
  }
  IMGLOW_global_free(layers);
  return out;
}

KORV_API JNIEXPORT jbyteArray JNICALL Java_Vorn_JNI_IMG_1dwg_1to_1svg_1mem(JNIEnv *env, jclass,
                                                                          jbyteArray drawing,
                                                                          jintArray size, jintArray status,
                                                                          jintArray layers, jint layout) {
  BlockCopy copy(env, drawing);
  int n = get_int(env, size), st = 0;
  // The layer list always ends with -1.
  std::vector<int> list;
  if (layers) {
    const jsize count = env->GetArrayLength(layers);
    list.resize(size_t(count));
    if (count > 0) env->GetIntArrayRegion(layers, 0, count, reinterpret_cast<jint *>(list.data()));
    list.push_back(-1);
  }
  void *block = nullptr;
  if (!copy.get()) st = IMG_ERR_NO_MEMORY;
  else if (!IMG_dwg_to_svg_mem) st = kMissingDrawingPlugin;
  else block = IMG_dwg_to_svg_mem(copy.get(), &n, &st, layers ? list.data() : nullptr, layout);
  put_int(env, size, n);
  put_int(env, status, st);
  return svg_array(env, block, n);
}

KORV_API JNIEXPORT jint JNICALL Java_Vorn_JNI_IMG_1vector_1to_1svg(JNIEnv *env, jclass, jstring input,
                                                                  jstring output, jint page) {
  Text in(env, input), out(env, output);
  if (!in.get() || !out.get()) return IMG_ERR_BAD_NAME;
  if (!IMG_vector_to_svg) return kMissingDrawingPlugin;
  return IMG_vector_to_svg(in.get(), out.get(), page);
}

KORV_API JNIEXPORT jbyteArray JNICALL Java_Vorn_JNI_IMG_1vector_1to_1svg_1mem(JNIEnv *env, jclass,
                                                                             jbyteArray document,
                                                                             jintArray size,
                                                                             jintArray status, jint page) {
  BlockCopy copy(env, document);
  int n = 0, st = 0;
  void *block = nullptr;
  if (!copy.get()) st = IMG_ERR_NO_MEMORY;
  else if (!IMG_vector_to_svg_mem) st = kMissingDrawingPlugin;
  else block = IMG_vector_to_svg_mem(copy.get(), &n, &st, page);
  put_int(env, size, n);
  put_int(env, status, st);
  return svg_array(env, block, n);
}

}  // extern "C"
#endif
