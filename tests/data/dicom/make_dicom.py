#!/usr/bin/python3
"""DICOM fixtures for the reader's tests, made with pydicom.

  make_dicom.py make DIR   writes DIR/<case>.dcm for every case below
  make_dicom.py dump FILE OUT
                           writes OUT: one text line "rows columns samples
                           bits_allocated bits_stored high_bit signed
                           photometric", then pydicom's pixel array as stored
                           values (little-endian, samples interleaved)
  make_dicom.py djpeg FILE OUT
                           the same for the JPEG body of FILE as djpeg
                           decodes it (8-bit, no fancy upsampling)
"""
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

# name: rows, columns, samples, bits allocated, bits stored, signed,
# photometric, planar configuration
CASES = {
    "u8_odd": (17, 33, 1, 8, 8, 0, "MONOCHROME2", 0),
    "u8_mono1": (9, 12, 1, 8, 8, 0, "MONOCHROME1", 0),
    "u12": (9, 21, 1, 16, 12, 0, "MONOCHROME2", 0),
    "s12": (8, 15, 1, 16, 12, 1, "MONOCHROME2", 0),
    "u16": (7, 10, 1, 16, 16, 0, "MONOCHROME2", 0),
    "s16": (8, 16, 1, 16, 16, 1, "MONOCHROME2", 0),
    "u16_mono1": (6, 11, 1, 16, 16, 0, "MONOCHROME1", 0),
    "rgb_odd": (7, 15, 3, 8, 8, 0, "RGB", 0),
    "rgb_planar": (6, 13, 3, 8, 8, 0, "RGB", 1),
}


def pixels(rows, cols, samples, bits_stored, signed):
    rng = np.random.default_rng(rows * 1000 + cols * 10 + bits_stored + signed)
    shape = (rows, cols, samples) if samples > 1 else (rows, cols)
    if signed:
        lo, hi = -(1 << (bits_stored - 1)), (1 << (bits_stored - 1)) - 1
        a = rng.integers(lo, hi + 1, size=shape, dtype=np.int64)
        a.flat[0], a.flat[1] = lo, hi
        return a.astype(np.int16 if bits_stored > 8 else np.int8)
    a = rng.integers(0, 1 << bits_stored, size=shape, dtype=np.int64)
    a.flat[0], a.flat[1] = 0, (1 << bits_stored) - 1
    return a.astype(np.uint16 if bits_stored > 8 else np.uint8)


def make(path, case):
    rows, cols, samples, alloc, stored, signed, photometric, planar = case
    a = pixels(rows, cols, samples, stored, signed)
    if samples == 3 and planar:
        data = np.ascontiguousarray(a.transpose(2, 0, 1)).tobytes()
    else:
        data = a.astype(a.dtype.newbyteorder("<")).tobytes()
    if len(data) % 2:
        data += b"\0"
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = "Test^Fixture"
    ds.Modality = "OT"
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    if samples == 3:
        ds.PlanarConfiguration = planar
    ds.Rows, ds.Columns = rows, cols
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = alloc, stored, stored - 1
    ds.PixelRepresentation = signed
    ds.PixelData = data
    ds.preamble = b"\0" * 128
    pydicom.dcmwrite(path, ds, write_like_original=False)


def dump(path, out):
    ds = pydicom.dcmread(path)
    a = ds.pixel_array
    signed = int(ds.PixelRepresentation)
    with open(out, "wb") as f:
        f.write(("%d %d %d %d %d %d %d %s\n" % (
            ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.BitsAllocated, ds.BitsStored,
            ds.HighBit, signed, str(ds.PhotometricInterpretation).strip())).encode())
        if ds.BitsAllocated == 8:
            f.write(a.astype(np.int8 if signed else np.uint8).tobytes())
        else:
            f.write(a.astype("<i2" if signed else "<u2").tobytes())


def djpeg(path, out):
    ds = pydicom.dcmread(path)
    frame = next(pydicom.encaps.generate_pixel_data_frame(ds.PixelData))
    pnm = subprocess.run(["djpeg", "-dct", "int", "-nosmooth", "-pnm"], input=frame,
                         stdout=subprocess.PIPE, check=True).stdout
    fields, pos = [], 2
    while len(fields) < 3:
        while pnm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while pnm[end:end + 1].isdigit():
            end += 1
        fields.append(int(pnm[pos:end]))
        pos = end
    samples = 3 if pnm[:2] == b"P6" else 1
    photometric = "RGB" if samples == 3 else str(ds.PhotometricInterpretation).strip()
    with open(out, "wb") as f:
        f.write(("%d %d %d 8 8 7 0 %s\n" % (fields[1], fields[0], samples, photometric)).encode())
        f.write(pnm[pos + 1:])


if __name__ == "__main__":
    if sys.argv[1] == "djpeg":
        djpeg(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "make":
        for name, case in CASES.items():
            make("%s/%s.dcm" % (sys.argv[2], name), case)
    else:
        dump(sys.argv[2], sys.argv[3])
