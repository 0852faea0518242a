"""Reading, inspecting and writing FLIC animations (.fli, .flc) from Python.

A thin layer over libkineshow's C API, through ctypes: no compiled
extension. The library is found by the environment variable
KINESHOW_LIBRARY (a path to libkineshow.so.1), else by the system's
library search.

    import kineshow
    with kineshow.open("a.fli") as flic:
        print(flic.info.width, flic.info.height, flic.info.frames)
        for frame in flic:
            frame.pixels    # bytes, height rows of width colour indices
            frame.colors8   # bytes, 256 entries of red, green, blue, 0..255
            frame.array()   # a height x width NumPy array, when NumPy is there

Failures raise KineshowError, whose status is the library's code and
whose text says what went wrong.
"""

import ctypes
import ctypes.util
import json
import os

__all__ = ["KineshowError", "Flic", "Frame", "Info", "Encoder", "open", "survey",
           "version", "FLI", "FLC"]

FLI = 1
FLC = 2

OK = 0
END = 1
ENDS_EARLY = 2


def _load():
    path = os.environ.get("KINESHOW_LIBRARY")
    if path:
        return ctypes.CDLL(path)
    try:
        return ctypes.CDLL("libkineshow.so.1")
    except OSError:
        found = ctypes.util.find_library("kineshow")
        if found is None:
            raise
        return ctypes.CDLL(found)


_lib = _load()


class _Limits(ctypes.Structure):
    _fields_ = [("max_pixels", ctypes.c_uint64), ("max_bytes", ctypes.c_uint64)]


class _Info(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("type", ctypes.c_uint16),
                ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("frames", ctypes.c_uint), ("depth", ctypes.c_uint16),
                ("flags", ctypes.c_uint16), ("frame_units", ctypes.c_int32),
                ("units_per_second", ctypes.c_int32), ("frame_ms", ctypes.c_int32),
                ("aspect_dx", ctypes.c_uint16), ("aspect_dy", ctypes.c_uint16),
                ("creator", ctypes.c_uint32), ("created", ctypes.c_uint32),
                ("updater", ctypes.c_uint32), ("updated", ctypes.c_uint32),
                ("first_frame_offset", ctypes.c_int64),
                ("second_frame_offset", ctypes.c_int64),
                ("first_frame_after_header", ctypes.c_int)]


class _Chunk(ctypes.Structure):
    _fields_ = [("type", ctypes.c_uint16), ("offset", ctypes.c_int64),
                ("size", ctypes.c_uint32)]


class _Problem(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("offset", ctypes.c_int64),
                ("text", ctypes.c_char_p)]


class _Frame(ctypes.Structure):
    _fields_ = [("pixels", ctypes.POINTER(ctypes.c_uint8)),
                ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("stride", ctypes.c_size_t),
                ("colors6", ctypes.POINTER(ctypes.c_uint8)),
                ("colors8", ctypes.POINTER(ctypes.c_uint8)),
                ("changed_x", ctypes.c_int), ("changed_y", ctypes.c_int),
                ("changed_width", ctypes.c_int), ("changed_height", ctypes.c_int),
                ("colors_changed", ctypes.c_int), ("number", ctypes.c_uint),
                ("is_ring", ctypes.c_int), ("cut_short", ctypes.c_int),
                ("offset", ctypes.c_int64),
                ("chunks", ctypes.POINTER(_Chunk)), ("chunk_count", ctypes.c_size_t),
                ("problems", ctypes.POINTER(_Problem)), ("problem_count", ctypes.c_size_t)]


class _EncodeParams(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("speed_ms", ctypes.c_int32), ("fli", ctypes.c_int),
                ("aspect_given", ctypes.c_int), ("aspect_dx", ctypes.c_uint16),
                ("aspect_dy", ctypes.c_uint16), ("check", ctypes.c_int)]


def _declare(name, result, *arguments):
    function = getattr(_lib, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


_P = ctypes.c_void_p
_status = ctypes.c_int
_version = _declare("kineshow_version", ctypes.c_char_p)
_status_text = _declare("kineshow_status_text", ctypes.c_char_p, ctypes.c_int)
_last_error = _declare("kineshow_last_error", ctypes.c_char_p)
_free = _declare("kineshow_free", None, _P)
_open_path = _declare("kineshow_open_path", _status, ctypes.c_char_p,
                      ctypes.POINTER(_Limits), ctypes.POINTER(_P))
_open_fd = _declare("kineshow_open_fd", _status, ctypes.c_int, ctypes.POINTER(_Limits),
                    ctypes.POINTER(_P))
_open_memory = _declare("kineshow_open_memory", _status, ctypes.c_char_p, ctypes.c_size_t,
                        ctypes.POINTER(_Limits), ctypes.POINTER(_P))
_close = _declare("kineshow_close", None, _P)
_get_info = _declare("kineshow_get_info", _status, _P, ctypes.POINTER(_Info))
_set_ring = _declare("kineshow_set_ring", _status, _P, ctypes.c_int)
_next_frame = _declare("kineshow_next_frame", _status, _P, ctypes.POINTER(_Frame))
_rewind = _declare("kineshow_rewind", _status, _P)
_seek = _declare("kineshow_seek", _status, _P, ctypes.c_uint, ctypes.POINTER(_Frame))
_survey_json = _declare("kineshow_survey_json", _status, ctypes.c_char_p,
                        ctypes.POINTER(_P), ctypes.POINTER(ctypes.c_size_t))
_encoder_new = _declare("kineshow_encoder_new", _status, ctypes.POINTER(_EncodeParams),
                        ctypes.POINTER(_P))
_encoder_add = _declare("kineshow_encoder_add", _status, _P, ctypes.c_char_p,
                        ctypes.c_size_t, ctypes.c_char_p)
_encoder_finish = _declare("kineshow_encoder_finish", _status, _P, ctypes.c_char_p)
_encoder_finish_memory = _declare("kineshow_encoder_finish_memory", _status, _P,
                                  ctypes.POINTER(_P), ctypes.POINTER(ctypes.c_size_t))
_encoder_free = _declare("kineshow_encoder_free", None, _P)


class KineshowError(Exception):
    """A call into the library failed: status is its code (negative), and
    the text what kineshow_last_error said."""

    def __init__(self, status, text=None):
        if text is None:
            text = (_last_error() or b"").decode("utf-8", "replace")
            if not text:
                text = _status_text(status).decode("utf-8", "replace")
        super().__init__(text)
        self.status = status
        self.text = text


def _check(status):
    if status < 0:
        raise KineshowError(status)
    return status


def version():
    """The version of the library that is running, "MAJOR.MINOR.PATCH"."""
    return _version().decode()


def _path_bytes(path):
    return os.fsencode(path)


def _limits(max_pixels, max_bytes):
    if not max_pixels and not max_bytes:
        return None
    return ctypes.byref(_Limits(max_pixels or 0, max_bytes or 0))


class Info:
    """The header's facts (see kineshow_info in kineshow.h)."""

    def __init__(self, raw):
        for name, _ in _Info._fields_:
            setattr(self, name, getattr(raw, name))
        self.first_frame_after_header = bool(self.first_frame_after_header)

    def __repr__(self):
        return "Info(kind=%d, width=%d, height=%d, frames=%d, frame_ms=%d)" % (
            self.kind, self.width, self.height, self.frames, self.frame_ms)


class Frame:
    """One frame, copied out of the library: it stays valid after the next."""

    def __init__(self, raw):
        self.width = raw.width
        self.height = raw.height
        size = raw.stride * (raw.height - 1) + raw.width if raw.height > 0 else 0
        whole = ctypes.string_at(raw.pixels, size) if size > 0 else b""
        if raw.stride == raw.width:
            self.pixels = whole
        else:
            self.pixels = b"".join(whole[y * raw.stride:y * raw.stride + raw.width]
                                   for y in range(raw.height))
        self.colors6 = ctypes.string_at(raw.colors6, 768)
        self.colors8 = ctypes.string_at(raw.colors8, 768)
        self.changed = (raw.changed_x, raw.changed_y, raw.changed_width, raw.changed_height)
        self.colors_changed = bool(raw.colors_changed)
        self.number = raw.number
        self.is_ring = bool(raw.is_ring)
        self.cut_short = bool(raw.cut_short)
        self.offset = raw.offset
        self.chunks = [(raw.chunks[i].type, raw.chunks[i].offset, raw.chunks[i].size)
                       for i in range(raw.chunk_count)]
        self.problems = [("note" if raw.problems[i].kind == 1 else "problem",
                          raw.problems[i].offset,
                          raw.problems[i].text.decode("utf-8", "replace"))
                         for i in range(raw.problem_count)]

    def array(self):
        """The picture as a height x width NumPy array of uint8; raises
        ImportError when NumPy is not installed."""
        import numpy
        return numpy.frombuffer(self.pixels, dtype=numpy.uint8).reshape(self.height, self.width)

    def __repr__(self):
        return "Frame(number=%d, is_ring=%s, changed=%r)" % (self.number, self.is_ring,
                                                            self.changed)


class Flic:
    """An open flic. Iterating it decodes the frames of one pass, the ring
    frame last unless ring is False."""

    def __init__(self, source, max_pixels=0, max_bytes=0, ring=True):
        handle = _P()
        limits = _limits(max_pixels, max_bytes)
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            status = _open_memory(data, len(data), limits, ctypes.byref(handle))
        elif isinstance(source, int):
            status = _open_fd(source, limits, ctypes.byref(handle))
        else:
            status = _open_path(_path_bytes(source), limits, ctypes.byref(handle))
        _check(status)
        self._handle = handle
        raw = _Info()
        _check(_get_info(self._handle, ctypes.byref(raw)))
        self.info = Info(raw)
        self.ring = ring

    @property
    def ring(self):
        return self._ring

    @ring.setter
    def ring(self, on):
        _check(_set_ring(self._live(), 1 if on else 0))
        self._ring = bool(on)

    def _live(self):
        if not self._handle:
            raise ValueError("the flic is closed")
        return self._handle

    def next_frame(self):
        """The next frame, or None when the pass is over (ends_early tells
        whether the file ended before the frames its header counts)."""
        raw = _Frame()
        status = _check(_next_frame(self._live(), ctypes.byref(raw)))
        self.ends_early = status == ENDS_EARLY
        return Frame(raw) if status == OK else None

    def __iter__(self):
        while True:
            frame = self.next_frame()
            if frame is None:
                return
            yield frame

    def rewind(self):
        """Back to before frame 1."""
        _check(_rewind(self._live()))

    def seek(self, n):
        """Decodes up to frame n (1 to the header's count) and returns it."""
        raw = _Frame()
        _check(_seek(self._live(), n, ctypes.byref(raw)))
        return Frame(raw)

    def close(self):
        if self._handle:
            _close(self._handle)
            self._handle = _P()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()


def open(source, max_pixels=0, max_bytes=0, ring=True):  # pylint: disable=redefined-builtin
    """Opens a flic from a path, a file descriptor (which stays the
    caller's) or bytes."""
    return Flic(source, max_pixels=max_pixels, max_bytes=max_bytes, ring=ring)


def survey(path):
    """What flicinfo --json --frames tells of the file, as a dict."""
    text = _P()
    size = ctypes.c_size_t()
    _check(_survey_json(_path_bytes(path), ctypes.byref(text), ctypes.byref(size)))
    try:
        return json.loads(ctypes.string_at(text, size.value).decode("utf-8"))
    finally:
        _free(text)


class Encoder:
    """Makes a flic of width x height pictures: add() each frame's pixels
    (bytes, row after row) and its 768-byte colour table of six-bit
    components, then finish() to a path or to bytes."""

    def __init__(self, width, height, speed_ms=70, fli=False, aspect=None, check=True):
        params = _EncodeParams(width, height, speed_ms, 1 if fli else 0,
                               1 if aspect else 0, aspect[0] if aspect else 0,
                               aspect[1] if aspect else 0, 1 if check else 0)
        handle = _P()
        _check(_encoder_new(ctypes.byref(params), ctypes.byref(handle)))
        self._handle = handle
        self.width = width
        self.height = height

    def add(self, pixels, colors6, stride=None):
        pixels = bytes(pixels)
        colors6 = bytes(colors6)
        stride = self.width if stride is None else stride
        if len(colors6) != 768:
            raise ValueError("a colour table is 768 bytes")
        if self.height > 0 and len(pixels) < stride * (self.height - 1) + self.width:
            raise ValueError("too few pixels for a %dx%d picture" % (self.width, self.height))
        _check(_encoder_add(self._handle, pixels, stride, colors6))

    def finish(self, path=None):
        """Writes the flic to path, or returns its bytes when path is None."""
        try:
            if path is not None:
                _check(_encoder_finish(self._handle, _path_bytes(path)))
                return None
            data = _P()
            size = ctypes.c_size_t()
            _check(_encoder_finish_memory(self._handle, ctypes.byref(data), ctypes.byref(size)))
            try:
                return ctypes.string_at(data, size.value)
            finally:
                _free(data)
        finally:
            self.close()

    def close(self):
        if self._handle:
            _encoder_free(self._handle)
            self._handle = _P()

    def __del__(self):
        if getattr(self, "_handle", None):
            self.close()
