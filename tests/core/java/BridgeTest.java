import Vorn.JNI;
import Vorn.Vornlib;

import java.io.File;
import java.nio.file.Files;
import java.util.Arrays;

/**
 * Decodes images through the native bridge and checks sizes and rows
 * against what the C interface decodes from the same files.
 * Arguments: the folder of the fixtures (with their .rows files), then the
 * extensions of the sample files to decode.
 */
public class BridgeTest {
  static int passed;
  static int failed;

  static void check(boolean ok, String what) {
    if (ok) {
      ++passed;
    } else {
      ++failed;
      System.out.println("FAILED: " + what);
    }
  }

  static final class Expected {
    int width, height, bits;
    byte[][] rows;
  }

  static Expected expected(File file) throws Exception {
    byte[] all = Files.readAllBytes(new File(file.getPath() + ".rows").toPath());
    int end = 0;
    while (all[end] != '\n') ++end;
    String[] head = new String(all, 0, end, "US-ASCII").split(" ");
    Expected e = new Expected();
    e.width = Integer.parseInt(head[0]);
    e.height = Integer.parseInt(head[1]);
    e.bits = Integer.parseInt(head[2]);
    int length = (e.rows = new byte[e.height][]).length == 0 ? 0 : (all.length - end - 1) / e.height;
    for (int y = 0; y < e.height; ++y)
      e.rows[y] = Arrays.copyOfRange(all, end + 1 + y * length, end + 1 + (y + 1) * length);
    return e;
  }

  static void compare(Vornlib got, Expected want, String what) {
    check(got != null, what + ": an object");
    if (got == null) return;
    check(got.width == want.width && got.height == want.height && got.bits == want.bits,
          what + ": size " + got.width + "x" + got.height + "x" + got.bits);
    check(got.calls == want.height, what + ": one call per row");
    check(got.firstIndex == want.height - 1, what + ": the bottom row first");
    boolean same = got.rows != null && got.rows.length == want.height;
    for (int y = 0; same && y < want.height; ++y) same = Arrays.equals(got.rows[y], want.rows[y]);
    check(same, what + ": rows");
  }

  /** A target whose row method throws. */
  static final class Throwing extends Vornlib {
    @Override
    public int put_raster(byte[] row, int index, int length) {
      throw new IllegalStateException("stop");
    }
  }

  /** Layers and SVG of a drawing. */
  static void drawing(String name, byte[] bytes) {
    int[] count = {0};
    String[] layers = JNI.IMGLOW_get_dwg_layers(bytes, count);
    check(layers != null && count[0] > 0, name + ": layers " + count[0]);
    if (layers != null) {
      check(layers.length == 2 * count[0] + 2, name + ": two strings a layer and an end");
      boolean named = true;
      for (int i = 0; i < 2 * count[0]; ++i) named &= layers[i] != null;
      check(named && layers[2 * count[0]] == null && layers[2 * count[0] + 1] == null,
            name + ": layer texts and the closing nulls");
    }
    int[] size = {0}, status = {0};
    byte[] svg = JNI.IMG_dwg_to_svg_mem(bytes, size, status, null, 0);
    check(svg != null && status[0] >= 0 && svg.length == size[0], name + ": SVG status " + status[0]);
    if (svg != null) {
      String text = new String(svg, java.nio.charset.StandardCharsets.UTF_8);
      check(text.contains("<svg"), name + ": SVG text");
    }
  }

  public static void main(String[] args) throws Exception {
    File dir = new File(args[0]);
    for (int arg = 1; arg < args.length; ++arg) {
      String name = args[arg].contains("/") ? new File(args[arg]).getName() : "sample." + args[arg];
      File file = new File(dir, name);
      Expected want = expected(file);
      byte[] bytes = Files.readAllBytes(file.toPath());

      Vornlib target = new Vornlib();
      int slot = JNI.IMG_decompress_bitmap_mem(target, bytes, 0);
      check(slot >= 0, name + ": memory decode " + slot);
      compare(target, want, name + " memory");

      Vornlib.last = null;
      check(JNI.IMG_decompress_bitmap_mem(bytes, 0) == 0, name + ": memory decode into a new object");
      compare(Vornlib.last, want, name + " new object");

      target = new Vornlib();
      check(JNI.IMG_decompress_bitmap_page(target, file.getPath(), 0) >= 0, name + ": file decode");
      compare(target, want, name + " file");

      Vornlib.last = null;
      check(JNI.IMG_decompress_bitmap_page(file.getPath(), 0) == 0, name + ": file decode into a new object");
      compare(Vornlib.last, want, name + " file, new object");

      // The drawing fixture has its model space and one paper layout that draws.
      int pages = name.endsWith(".dxf") ? 2 : 1;
      check(JNI.IMGLOW_get_pages(bytes) == pages, name + ": " + pages + " pages");

      if (name.endsWith(".dxf")) drawing(name, bytes);
    }

    // Failures are never reported as success.
    byte[] garbage = new byte[64];
    check(JNI.IMG_decompress_bitmap_mem(new Vornlib(), garbage, 0) < 0, "garbage into an object");
    check(JNI.IMG_decompress_bitmap_mem(garbage, 0) < 0, "garbage into a new object");
    check(JNI.IMG_decompress_bitmap_page(new File(dir, "missing.png").getPath(), 0) < 0, "a missing file");

    // A Java exception stops the rows and reaches the caller.
    byte[] png = Files.readAllBytes(new File(dir, "sample.png").toPath());
    boolean thrown = false;
    try {
      JNI.IMG_decompress_bitmap_mem(new Throwing(), png, 0);
    } catch (IllegalStateException e) {
      thrown = true;
    }
    check(thrown, "the row method's exception");

    // Layers of something that is not a drawing.
    int[] count = {0};
    String[] layers = JNI.IMGLOW_get_dwg_layers(png, count);
    check(layers == null && count[0] < 0, "layers of a PNG: " + count[0]);
    int[] size = {0}, status = {0};
    check(JNI.IMG_dwg_to_svg_mem(png, size, status, null, 0) == null && status[0] < 0,
          "SVG of a PNG: " + status[0]);

    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 ? 0 : 1);
  }
}
