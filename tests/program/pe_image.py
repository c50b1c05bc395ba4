"""Reads what the program tests need from a PE image: its imports and one
resource's bytes. Our own small reader, so the tests need nothing but Python."""
import struct


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, self.timestamp = struct.unpack_from("<HHI", data, pe + 4)
        optional_size = struct.unpack_from("<H", data, pe + 20)[0]
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.is64 = magic == 0x20B
        directories = optional + (112 if self.is64 else 96)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        self.sections = []
        at = optional + optional_size
        for i in range(sections):
            name, vsize, va, rawsize, raw = struct.unpack_from("<8sIIII", data, at + 40 * i)
            self.sections.append((name.rstrip(b"\0").decode(), va, max(vsize, rawsize), raw, rawsize))

    def offset(self, rva):
        for _, va, size, raw, rawsize in self.sections:
            if va <= rva < va + size:
                if rva - va >= rawsize:
                    raise ValueError("RVA 0x%x lies in no file data" % rva)
                return raw + rva - va
        raise ValueError("RVA 0x%x lies in no section" % rva)

    def cstring(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def imports(self):
        """{dll name: [function names, or "#ordinal"]}."""
        rva, size = self.directories[1]
        result = {}
        if not rva:
            return result
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name or thunks):
                return result
            functions = result.setdefault(self.cstring(name), [])
            entry = self.offset(lookup or thunks)
            width, flag = (8, 1 << 63) if self.is64 else (4, 1 << 31)
            while True:
                value = int.from_bytes(self.data[entry:entry + width], "little")
                if not value:
                    break
                if value & flag:
                    functions.append("#%d" % (value & 0xFFFF))
                else:
                    functions.append(self.cstring((value & 0x7FFFFFFF) + 2))  # after the hint
                entry += width
            at += 20

    def resource(self, type_id, name_id):
        """The bytes of resource type/name (first language), or None."""
        rva, _ = self.directories[2]
        if not rva:
            return None
        base = self.offset(rva)

        def entries(table):
            named, ids = struct.unpack_from("<HH", self.data, base + table + 12)
            for i in range(named + ids):
                key, target = struct.unpack_from("<II", self.data, base + table + 16 + 8 * i)
                yield key, target

        def find(table, wanted):
            for key, target in entries(table):
                if not key & 0x80000000 and key == wanted:
                    return target
            return None

        level = find(0, type_id)
        if level is None or not level & 0x80000000:
            return None
        level = find(level & 0x7FFFFFFF, name_id)
        if level is None or not level & 0x80000000:
            return None
        language = next(entries(level & 0x7FFFFFFF), None)
        if language is None or language[1] & 0x80000000:
            return None
        data_rva, data_size = struct.unpack_from("<II", self.data, base + language[1])
        at = self.offset(data_rva)
        return self.data[at:at + data_size]
