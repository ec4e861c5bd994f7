// The data types, codes and entry of the TWAIN 1.8 protocol, as the scan
// exports and the library's own source manager speak it. Structures are
// packed on 2-byte boundaries as the protocol lays them out; handles are
// global blocks of the platform layer (a handle is its block's address).
#pragma once

#include <cstdint>

typedef uint8_t TW_UINT8;
typedef int8_t TW_INT8;
typedef uint16_t TW_UINT16;
typedef int16_t TW_INT16;
typedef uint32_t TW_UINT32;
typedef int32_t TW_INT32;
// Two bytes wide, so it cannot be replaced by the C++ bool in these structures.
typedef uint16_t TW_BOOL;
// As wide as a pointer, so structures that hold a handle or TW_MEMREF differ in size between
// 32-bit and 64-bit builds.
typedef void *TW_HANDLE;
typedef void *TW_MEMREF;
typedef char TW_STR32[34];
typedef char TW_STR255[256];

#pragma pack(push, 2)
// The value is Whole + Frac / 65536, with the fraction always added: 1.5 is {1, 32768} and -0.5 is
// {-1, 32768}.
struct TW_FIX32 {
  TW_INT16 Whole;
  TW_UINT16 Frac;
};
struct TW_FRAME {
  TW_FIX32 Left, Top, Right, Bottom;
};
struct TW_VERSION {
  TW_UINT16 MajorNum, MinorNum, Language, Country;
  TW_STR32 Info;
};
struct TW_IDENTITY {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor, ProtocolMinor;
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer, ProductFamily, ProductName;
};
// ConType tells which container structure the block behind hContainer holds, and so must be read
// before the block is.
struct TW_CAPABILITY {
  TW_UINT16 Cap;
  TW_UINT16 ConType;
  TW_HANDLE hContainer;
};
// With 2-byte packing Item is at offset 2 and the size is 6; default alignment would move it to
// offset 4. Narrower values still occupy the full 32 bits.
struct TW_ONEVALUE {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
};
// ItemList is only the start of a list that runs on past the structure. It begins at offset 14, so
// three 16-bit items need 14 + 6 = 20 bytes; sizeof is 16 and is no basis for that sum.
// CurrentIndex and DefaultIndex are positions from 0, not values.
struct TW_ENUMERATION {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems, CurrentIndex, DefaultIndex;
  TW_UINT8 ItemList[1];
};
// Laid out like an enumeration without the indexes, so the items begin at offset 6.
struct TW_ARRAY {
  TW_UINT16 ItemType;
  TW_UINT32 NumItems;
  TW_UINT8 ItemList[1];
};
// Each field is 32 bits whatever ItemType says; for TWTY_FIX32 it holds the bits of a TW_FIX32,
// not a whole number.
struct TW_RANGE {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue, MaxValue, StepSize, DefaultValue, CurrentValue;
};
struct TW_USERINTERFACE {
  TW_BOOL ShowUI, ModalUI;
  TW_HANDLE hParent;
};
struct TW_EVENT {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
};
// EOJ sits at offset 2 directly after Count, again only because of the packing.
struct TW_PENDINGXFERS {
  TW_UINT16 Count;
  TW_UINT32 EOJ;
};
struct TW_SETUPMEMXFER {
  TW_UINT32 MinBufSize, MaxBufSize, Preferred;
};
// Flags decide how TheMem is to be read, as a pointer or as a handle, and who owns the memory.
struct TW_MEMORY {
  TW_UINT32 Flags, Length;
  TW_MEMREF TheMem;
};
// The position fields place one strip within the page, and BytesWritten says how much of the
// buffer in Memory is filled, which can be less than its Length.
struct TW_IMAGEMEMXFER {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow, Columns, Rows, XOffset, YOffset, BytesWritten;
  TW_MEMORY Memory;
};
struct TW_SETUPFILEXFER {
  TW_STR255 FileName;
  TW_UINT16 Format;
  TW_INT16 VRefNum;
};
struct TW_IMAGEINFO {
  TW_FIX32 XResolution, YResolution;
  TW_INT32 ImageWidth, ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
};
struct TW_IMAGELAYOUT {
  TW_FRAME Frame;
  TW_UINT32 DocumentNumber, PageNumber, FrameNumber;
};
struct TW_STATUS {
  TW_UINT16 ConditionCode, Reserved;
};
#pragma pack(pop)

// The sum is 4 + 42 + 4 + 4 + 102. SupportedGroups falls at offset 50, so losing the 2-byte
// packing would change the size and stop the build here. No pointer is involved, so the figure
// holds for 32-bit and 64-bit builds alike.
static_assert(sizeof(TW_IDENTITY) == 156, "identity layout");

// Data groups.
constexpr TW_UINT32 DG_CONTROL = 0x0001, DG_IMAGE = 0x0002;
// Data argument types.
constexpr TW_UINT16 DAT_CAPABILITY = 0x0001, DAT_EVENT = 0x0002, DAT_IDENTITY = 0x0003,
                    DAT_PARENT = 0x0004, DAT_PENDINGXFERS = 0x0005, DAT_SETUPMEMXFER = 0x0006,
                    DAT_SETUPFILEXFER = 0x0007, DAT_STATUS = 0x0008, DAT_USERINTERFACE = 0x0009,
                    DAT_IMAGEINFO = 0x0101, DAT_IMAGELAYOUT = 0x0102, DAT_IMAGEMEMXFER = 0x0103,
                    DAT_IMAGENATIVEXFER = 0x0104, DAT_IMAGEFILEXFER = 0x0105;
// Messages.
constexpr TW_UINT16 MSG_GET = 0x0001, MSG_GETCURRENT = 0x0002, MSG_GETDEFAULT = 0x0003,
                    MSG_GETFIRST = 0x0004, MSG_GETNEXT = 0x0005, MSG_SET = 0x0006,
                    MSG_RESET = 0x0007, MSG_QUERYSUPPORT = 0x0008, MSG_XFERREADY = 0x0101,
                    MSG_CLOSEDSREQ = 0x0102, MSG_CLOSEDSOK = 0x0103, MSG_OPENDSM = 0x0301,
                    MSG_CLOSEDSM = 0x0302, MSG_OPENDS = 0x0401, MSG_CLOSEDS = 0x0402,
                    MSG_USERSELECT = 0x0403, MSG_DISABLEDS = 0x0501, MSG_ENABLEDS = 0x0502,
                    MSG_ENABLEDSUIONLY = 0x0503, MSG_PROCESSEVENT = 0x0601, MSG_ENDXFER = 0x0701,
                    MSG_NULL = 0x0000;
// Return codes.
constexpr TW_UINT16 TWRC_SUCCESS = 0, TWRC_FAILURE = 1, TWRC_CHECKSTATUS = 2, TWRC_CANCEL = 3,
                    TWRC_DSEVENT = 4, TWRC_NOTDSEVENT = 5, TWRC_XFERDONE = 6, TWRC_ENDOFLIST = 7;
// Condition codes.
constexpr TW_UINT16 TWCC_SUCCESS = 0, TWCC_BUMMER = 1, TWCC_LOWMEMORY = 2, TWCC_NODS = 3,
                    TWCC_OPERATIONERROR = 5, TWCC_BADCAP = 6, TWCC_BADPROTOCOL = 9,
                    TWCC_BADVALUE = 10, TWCC_SEQERROR = 11, TWCC_BADDEST = 12;
// Containers.
constexpr TW_UINT16 TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6,
                    TWON_DONTCARE16 = 0xffff;
// Item types.
constexpr TW_UINT16 TWTY_INT8 = 0, TWTY_INT16 = 1, TWTY_INT32 = 2, TWTY_UINT8 = 3,
                    TWTY_UINT16 = 4, TWTY_UINT32 = 5, TWTY_BOOL = 6, TWTY_FIX32 = 7;
// Capabilities.
constexpr TW_UINT16 CAP_XFERCOUNT = 0x0001, ICAP_COMPRESSION = 0x0100, ICAP_PIXELTYPE = 0x0101,
                    ICAP_UNITS = 0x0102, ICAP_XFERMECH = 0x0103, CAP_FEEDERENABLED = 0x1002,
                    CAP_FEEDERLOADED = 0x1003, CAP_AUTOFEED = 0x1007, CAP_DUPLEX = 0x1012,
                    CAP_DUPLEXENABLED = 0x1013, CAP_ENABLEDSUIONLY = 0x1014,
                    ICAP_PHYSICALWIDTH = 0x1111, ICAP_PHYSICALHEIGHT = 0x1112,
                    ICAP_XRESOLUTION = 0x1118, ICAP_YRESOLUTION = 0x1119, ICAP_BITDEPTH = 0x112b;
// Capability values.
constexpr TW_UINT16 TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2;
constexpr TW_UINT16 TWUN_INCHES = 0, TWUN_CENTIMETERS = 1;
constexpr TW_UINT16 TWCP_NONE = 0, TWCP_GROUP4 = 5;
constexpr TW_UINT16 TWSX_NATIVE = 0, TWSX_FILE = 1, TWSX_MEMORY = 2;
constexpr TW_UINT16 TWFF_BMP = 2;
constexpr TW_UINT16 TWDX_NONE = 0, TWDX_1PASSDUPLEX = 1;
// These are bits to be combined: memory owned by the application and given by pointer is 0x9.
constexpr TW_UINT32 TWMF_APPOWNS = 0x1, TWMF_POINTER = 0x8;
constexpr TW_UINT16 TWLG_USA = 13, TWCY_USA = 1;

// group, dat and msg together select the operation, and with it the structure data must point to;
// nothing checks that type. dest is null for calls meant for the source manager itself. The result
// is a TWRC code, and after a failure the reason is fetched with a separate DAT_STATUS call.
typedef TW_UINT16 (*DSMENTRYPROC)(TW_IDENTITY *origin, TW_IDENTITY *dest, TW_UINT32 group,
                                  TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
