#!/usr/bin/env python3
"""Embeds a UTF-8 text file as a std::string_view constant.

Usage: embed_text.py <symbol> <file> <out.h> <out.cpp> <include path of out.h>

The bytes go in as a numeric array, so no character of the file needs escaping
and the constant holds the file exactly as written.
"""

import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
from embed_bytes import cpp_byte_rows  # noqa: E402


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: embed_text.py <symbol> <file> <out.h> <out.cpp> <include path>")
    symbol, source, header, source_out, include = sys.argv[1:]
    if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", symbol):
        sys.exit(f"embed_text: {symbol!r} is not a C++ identifier")
    data = Path(source).read_bytes()
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        sys.exit(f"embed_text: {source} is not UTF-8: {error}")
    Path(header).write_text(
        "\n".join(
            [
                f"// Generated from {Path(source).name} by embed_text.py.",
                "#pragma once",
                "",
                "#include <string_view>",
                "",
                "namespace yarvo::embedded {",
                f"extern const std::string_view {symbol};",
                "}  // namespace yarvo::embedded",
                "",
            ]
        )
    )
    Path(source_out).write_text(
        "\n".join(
            [
                f"// Generated from {Path(source).name} by embed_text.py.",
                f'#include "{include}"',
                "",
                "namespace yarvo::embedded {",
                "namespace {",
                # One extra zero byte keeps the array non-empty for an empty file.
                f"const unsigned char {symbol}_bytes[] = {{",
                cpp_byte_rows(data + b"\0"),
                "};",
                "}  // namespace",
                f"const std::string_view {symbol}{{reinterpret_cast<const char*>({symbol}_bytes), {len(data)}}};",
                "}  // namespace yarvo::embedded",
                "",
            ]
        )
    )


if __name__ == "__main__":
    main()
