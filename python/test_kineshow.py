"""Tests of the Python module over libkineshow. Run with KINESHOW_LIBRARY
set to the library to test and python/ on the module path:

    KINESHOW_LIBRARY=build/src/lib/api/libkineshow.so.1 PYTHONPATH=python \
        python3 -m unittest python/test_kineshow.py

The sample flics are read from ../shared/flics/real beside the checkout (or
KINESHOW_SAMPLES) when that folder exists."""

import hashlib
import json
import os
import tempfile
import unittest

import kineshow

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.environ.get("KINESHOW_SAMPLES") or os.path.join(HERE, "..", "..", "shared", "flics")


def palette(shift):
    """A colour table of six-bit components, entry i = (i, i + shift, 63 - i) mod 64."""
    table = bytearray()
    for i in range(256):
        table += bytes([i % 64, (i + shift) % 64, (63 - i) % 64])
    return bytes(table)


def picture(width, height, seed):
    return bytes((x * 3 + y * 5 + seed * 7) % 256 if (x + seed) % 4 else seed
                 for y in range(height) for x in range(width))


# Three frames of 10 x 6: the second changes its colours, the third only a
# few pixels of the second.
WIDTH, HEIGHT = 10, 6
PICTURES = [picture(WIDTH, HEIGHT, 1), picture(WIDTH, HEIGHT, 2)]
PICTURES.append(bytes(p if i not in (13, 14, 47) else 200 for i, p in enumerate(PICTURES[1])))
PALETTES = [palette(0), palette(5), palette(5)]


def fixture_bytes(fli=False):
    encoder = kineshow.Encoder(320 if fli else WIDTH, 200 if fli else HEIGHT, speed_ms=100,
                               fli=fli)
    for pixels, colors in zip(PICTURES, PALETTES):
        if fli:
            pixels = b"".join(pixels[y * WIDTH:(y + 1) * WIDTH] + bytes(310)
                              for y in range(HEIGHT)) + bytes(320 * 194)
        encoder.add(pixels, colors)
    return encoder.finish()


class Decoding(unittest.TestCase):
    def test_frames_of_a_flic_made_by_the_encoder(self):
        with kineshow.open(fixture_bytes()) as flic:
            info = flic.info
            self.assertEqual((info.kind, info.width, info.height, info.frames),
                             (kineshow.FLC, WIDTH, HEIGHT, 3))
            self.assertEqual((info.frame_ms, info.frame_units, info.units_per_second),
                             (100, 100, 1000))
            frames = list(flic)
        self.assertEqual([(f.number, f.is_ring) for f in frames],
                         [(1, False), (2, False), (3, False), (1, True)])
        for frame, pixels, colors in zip(frames, PICTURES + PICTURES[:1],
                                         PALETTES + PALETTES[:1]):
            self.assertEqual(frame.pixels, pixels)
            self.assertEqual(frame.colors6, colors)
            self.assertEqual(frame.colors8, bytes((c << 2) | (c >> 4) for c in colors))
            self.assertTrue(frame.chunks)
            self.assertEqual(frame.problems, [])
        self.assertTrue(frames[1].colors_changed)
        self.assertFalse(frames[2].colors_changed)
        # Frame 3 changed only pixels 13, 14 (row 1) and 47 (row 4).
        x, y, width, height = frames[2].changed
        self.assertTrue(x <= 3 and x + width >= 8 and y <= 1 and y + height >= 5)
        self.assertLess(width * height, WIDTH * HEIGHT)

    def test_an_fli_from_a_file_a_descriptor_and_bytes(self):
        data = fixture_bytes(fli=True)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "three.fli")
            with open(path, "wb") as out:
                out.write(data)
            fd = os.open(path, os.O_RDONLY)
            try:
                sources = [path, fd, data]
                digests = []
                for source in sources:
                    with kineshow.open(source, ring=False) as flic:
                        self.assertEqual(flic.info.kind, kineshow.FLI)
                        self.assertEqual(flic.info.frame_ms, 100)
                        digests.append([hashlib.md5(f.pixels).hexdigest() for f in flic])
            finally:
                os.close(fd)
        self.assertEqual(len(digests[0]), 3)
        self.assertEqual(digests[1], digests[0])
        self.assertEqual(digests[2], digests[0])

    def test_rewind_and_seek(self):
        with kineshow.open(fixture_bytes()) as flic:
            self.assertEqual(flic.seek(3).pixels, PICTURES[2])
            self.assertEqual(flic.seek(2).pixels, PICTURES[1])
            flic.rewind()
            first = flic.next_frame()
            self.assertEqual((first.number, first.pixels), (1, PICTURES[0]))
            flic.ring = False
            self.assertEqual([f.number for f in flic], [2, 3])
            self.assertIsNone(flic.next_frame())
            with self.assertRaises(kineshow.KineshowError) as caught:
                flic.seek(4)
            self.assertLess(caught.exception.status, 0)

    def test_a_numpy_array_when_numpy_is_there(self):
        try:
            import numpy  # pylint: disable=import-outside-toplevel
        except ImportError:
            self.skipTest("NumPy is not installed")
        with kineshow.open(fixture_bytes()) as flic:
            array = flic.next_frame().array()
        self.assertEqual(array.shape, (HEIGHT, WIDTH))
        self.assertEqual(array.dtype, numpy.uint8)
        self.assertEqual(array.tobytes(), PICTURES[0])


class Errors(unittest.TestCase):
    def test_a_bad_file_raises_with_the_text(self):
        with self.assertRaises(kineshow.KineshowError) as caught:
            kineshow.open(b"this is not a flic, only some text of enough length" * 4)
        self.assertEqual(caught.exception.status, -3)
        self.assertIn("not a flic", str(caught.exception))

    def test_a_missing_file_says_why(self):
        with self.assertRaises(kineshow.KineshowError) as caught:
            kineshow.open("/nonexistent/none.flc")
        self.assertIn("No such file", str(caught.exception))

    def test_limits_are_kept(self):
        with self.assertRaises(kineshow.KineshowError) as caught:
            kineshow.open(fixture_bytes(), max_pixels=WIDTH * HEIGHT - 1)
        self.assertEqual(caught.exception.status, -20)

    def test_the_encoder_refuses_colours_past_six_bits(self):
        encoder = kineshow.Encoder(WIDTH, HEIGHT)
        with self.assertRaises(kineshow.KineshowError):
            encoder.add(PICTURES[0], bytes([64]) * 768)
        encoder.close()


class Survey(unittest.TestCase):
    def test_the_survey_of_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "three.flc")
            with open(path, "wb") as out:
                out.write(fixture_bytes())
            facts = kineshow.survey(path)
            with self.assertRaises(kineshow.KineshowError):
                kineshow.survey(os.path.join(folder, "none.flc"))
        self.assertEqual(facts["frames"], 3)
        self.assertEqual(facts["width"], WIDTH)
        self.assertEqual(len(facts["frame_list"]), 4)
        self.assertEqual(facts["problems"], [])

    def test_the_version(self):
        self.assertRegex(kineshow.version(), r"^\d+\.\d+\.\d+$")


class Samples(unittest.TestCase):
    def test_real_flics_match_their_digests(self):
        real = os.path.join(SAMPLES, "real")
        if not os.path.isdir(real):
            self.skipTest("the samples folder %s is missing" % real)
        names = sorted(n for n in os.listdir(real) if n.lower().endswith((".fli", ".flc")))
        self.assertIn("a.fli", names)
        for name in names:
            with self.subTest(name):
                base = os.path.splitext(os.path.join(real, name))[0]
                with open(base + ".frames.json", encoding="utf-8") as digests_file:
                    digests = json.load(digests_file)
                want = digests["per_frame"] + ([digests["ring"]] if "ring" in digests else [])
                with kineshow.open(os.path.join(real, name)) as flic:
                    got = [{"frame": f.number + (len(digests["per_frame"]) if f.is_ring else 0),
                            "idx": hashlib.md5(f.pixels).hexdigest(),
                            "pal": hashlib.md5(f.colors6).hexdigest()} for f in flic]
                self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
