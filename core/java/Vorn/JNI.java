package Vorn;

/** The native entry points of the imaging library. */
public final class JNI {
  static {
    System.loadLibrary("korvex32");
  }

  private JNI() {}

  /** Decodes an image held in memory and hands its rows to {@code target}. */
  public static native int IMG_decompress_bitmap_mem(Vornlib target, byte[] image, int page);

  /** Decodes an image held in memory into a new Vornlib object; 0 or an error code. */
  public static native int IMG_decompress_bitmap_mem(byte[] image, int page);

  /** Decodes page {@code page} of a file and hands its rows to {@code target}. */
  public static native int IMG_decompress_bitmap_page(Vornlib target, String path, int page);

  /** Decodes page {@code page} of a file into a new Vornlib object; 0 or an error code. */
  public static native int IMG_decompress_bitmap_page(String path, int page);

  /** The number of pages of an image held in memory, or an error code. */
  public static native int IMGLOW_get_pages(byte[] image);

  public static native int IMGLOW_set_dwg_path(String folder);

  /**
   * Layer names and colour texts of a drawing, two strings per layer and two
   * null elements at the end; null when count[0] receives an error code.
   */
  public static native String[] IMGLOW_get_dwg_layers(byte[] drawing, int[] count);

  /** A drawing layout as SVG text; size[0] and status[0] are written back. */
  public static native byte[] IMG_dwg_to_svg_mem(byte[] drawing, int[] size, int[] status, int[] layers,
                                                 int layout);

  public static native int IMG_vector_to_svg(String input, String output, int page);

  public static native byte[] IMG_vector_to_svg_mem(byte[] document, int[] size, int[] status, int page);
}
