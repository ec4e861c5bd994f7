package Vorn;

/** An image the library decodes into: its size, depth and packed rows. */
public class Vornlib {
  /** The object the library made last through the constructor. */
  public static volatile Vornlib last;

  public int width;
  public int height;
  public int bits;
  public byte[][] rows;
  public int calls;
  public int firstIndex = -1;

  public Vornlib() {}

  public Vornlib(int width, int height, int bits) {
    set_header(width, height, bits);
    last = this;
  }

  /** The size and depth of the image that follows; a negative answer stops it. */
  public int set_header(int width, int height, int bits) {
    this.width = width;
    this.height = height;
    this.bits = bits;
    this.rows = new byte[Math.max(height, 0)][];
    return 0;
  }

  /** One packed row, index 0 at the top. */
  public int put_raster(byte[] row, int index, int length) {
    if (index < 0 || index >= height) return -1;
    if (calls++ == 0) firstIndex = index;
    byte[] copy = new byte[length];
    System.arraycopy(row, 0, copy, 0, length);
    rows[index] = copy;
    return 0;
  }
}
