"""Shared helper of the embedding generators: bytes as a C++ array body."""


def cpp_byte_rows(data, per_row=24):
    rows = []
    for start in range(0, len(data), per_row):
        rows.append("    " + ",".join(str(b) for b in data[start : start + per_row]) + ",")
    return "\n".join(rows)
