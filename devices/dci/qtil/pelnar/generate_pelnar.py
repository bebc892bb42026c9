#!/usr/bin/env python3
"""Writes the Pelnar command layer (header and source) from pelnar_commands.txt.

The commands whose fields all have fixed places share one exchange (src/qtil_pelnar_wire.h);
those with a counted list are written out.

Usage: generate_pelnar.py [--check]. With --check nothing is written; the exit status is 1
when the committed files differ from what the table gives.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "pelnar_commands.txt")
HEADER = os.path.join(HERE, "..", "include", "dci", "qtil", "qtil_pelnar_generated.h")
SOURCE = os.path.join(HERE, "..", "src", "qtil_pelnar_generated.cpp")

# Commands after which the device leaves the bus.
REMOVAL_EXPECTED = {"Boot_WarmReboot", "Service_EnterDfu"}
# Commands too frequent (image data) to log.
SILENT = {"Upgrade_ProcessData", "Upgrade_ProcessData620"}
LIST_CAPACITY = 40


class Field:
    def __init__(self, text):
        name, width = text.split(":")
        self.name = name.strip()
        self.width = width.strip()
        m = re.fullmatch(r"u16\[(\d+|length)\]", self.width)
        self.count = None
        self.counted = False
        if m:
            self.counted = m.group(1) == "length"
            self.count = LIST_CAPACITY if self.counted else int(m.group(1))

    def bytes(self):
        if self.count is not None:
            return 2 * self.count
        return 4 if self.width == "u32" else 2


class Command:
    def __init__(self, line):
        name, words, request, answer = [c.strip() for c in line.split("|")]
        self.name = name
        self.words = [int(w) for w in words.split()]
        self.request = [] if request == "-" else [Field(f) for f in request.split(",")]
        self.answer = [] if answer == "-" else [Field(f) for f in answer.split(",")]

    def request_bytes(self):
        return 2 * len(self.words) + sum(f.bytes() for f in self.request)

    def answer_bytes(self):
        return 2 * len(self.words) + sum(f.bytes() for f in self.answer)


def enum_type(command, field):
    if field.name == "iActivationType":
        return "upgrade_activation_type_e"
    if command.name.startswith("Upgrade_ProcessData") and field.name == "oStatus":
        return "Upgrade_ProcessData_Status_e"
    if field.name in ("ocomponent", "icomponent"):
        return "Component_Component_e"
    if field.name in ("osubComponent", "osubcomponent", "isubComponent", "isubcomponent"):
        return "Component_Subcomponent_e"
    return "pelnar_e8_t" if field.width == "e8" else "pelnar_e16_t"


def cpp_type(command, field):
    if field.count is not None:
        return f"std::array<std::uint16_t, {field.count}>"
    return {
        "u8": "std::uint8_t",
        "u16": "std::uint16_t",
        "i16": "std::int16_t",
        "u32": "std::uint32_t",
    }.get(field.width) or enum_type(command, field)


def parameters(command):
    params = []
    for f in command.request:
        t = cpp_type(command, f)
        params.append(f"const {t}& {f.name}" if f.count is not None else f"{t} {f.name}")
    for f in command.answer:
        params.append(f"{cpp_type(command, f)}& {f.name}")
    return ", ".join(params)


def write_field(command, f):
    if f.count is not None:
        return [f"    for (const auto word : {f.name}) {{", "        request.write_u16(word);", "    }"]
    w = f.width
    if w == "u8":
        return [f"    request.write_u8({f.name});"]
    if w == "e8":
        return [f"    request.write_u8(static_cast<std::uint8_t>({f.name}));"]
    if w == "u16":
        return [f"    request.write_u16({f.name});"]
    if w == "i16":
        return [f"    request.write_i16({f.name});"]
    if w == "e16":
        return [f"    request.write_u16(static_cast<std::uint16_t>({f.name}));"]
    if w == "u32":
        return [f"    request.write_u32({f.name});"]
    raise ValueError(w)


def read_field(command, f, previous):
    if f.counted:
        return [
            f"        if ({previous.name} > {f.name}.size()) {{",
            f'            GlobalLogger::error("QtilPelnarparserGenerated::{command.name}: device counts {{}} words, at most {{}} fit",',
            f"                                {previous.name}, {f.name}.size());",
            f"            {previous.name} = counted_before;",
            "            result = result_e::CommandInvalidPacket;",
            "        } else {",
            f"            for (std::size_t i = 0; i < {previous.name}; ++i) {{",
            f"                {f.name}[i] = answer.read_u16();",
            "            }",
            "        }",
        ]
    if f.count is not None:
        return [f"        for (auto& word : {f.name}) {{", "            word = answer.read_u16();", "        }"]
    t = cpp_type(command, f)
    w = f.width
    if w == "u8":
        return [f"        {f.name} = answer.read_u8();"]
    if w == "e8":
        return [f"        {f.name} = static_cast<{t}>(answer.read_u8());"]
    if w == "u16":
        return [f"        {f.name} = answer.read_u16();"]
    if w == "i16":
        return [f"        {f.name} = answer.read_i16();"]
    if w == "e16":
        return [f"        {f.name} = static_cast<{t}>(answer.read_u16());"]
    if w == "u32":
        return [f"        {f.name} = answer.read_u32();"]
    raise ValueError(w)


def log_argument(command, f):
    if f.count is not None:
        return f"pelnar_list({f.name})"
    if f.name == "iActivationType":
        return f"activation_type_text({f.name})"
    if f.width in ("e8", "e16"):
        return f"fmt::underlying({f.name})"
    if f.width == "u8":
        return f"static_cast<unsigned>({f.name})"
    return f.name


def generate(commands):
    h = []
    h.append("#pragma once")
    h.append("// Generated by devices/dci/qtil/pelnar/generate_pelnar.py from pelnar_commands.txt; edit those.")
    h.append("// The typed Pelnar command set: one operation per command, which encodes its fields, sends")
    h.append("// the payload through the endpoint's datagram engine and decodes the answer into the")
    h.append("// output arguments (untouched unless the result is Success). No state but the engine;")
    h.append("// any thread may call (the engine and the broker serialise the exchanges).")
    h.append("")
    h.append("#include <array>")
    h.append("#include <cstdint>")
    h.append("#include <memory>")
    h.append("#include <string>")
    h.append("#include <vector>")
    h.append("")
    h.append('#include "dci/common/firmware_version.h"')
    h.append('#include "dci/common/result.h"')
    h.append('#include "dci/qtil/qtil_datagram_io.h"')
    h.append("")
    h.append("namespace ulvor::dci {")
    h.append("")
    h.append("// Values the command layer carries without giving them a meaning.")
    h.append("enum class pelnar_e8_t : std::uint8_t {};")
    h.append("enum class pelnar_e16_t : std::uint16_t {};")
    h.append("enum class Upgrade_ProcessData_Status_e : std::uint16_t {};")
    h.append("enum class Component_Component_e : std::uint16_t {};")
    h.append("enum class Component_Subcomponent_e : std::uint16_t {};")
    h.append("enum class upgrade_activation_type_e : std::uint16_t { NOW = 0, IDLE = 1 };")
    h.append("")
    h.append("// One command's layout: its words and its request and expected answer sizes in bytes.")
    h.append("struct pelnar_command_layout_t {")
    h.append("    const char* name;")
    h.append("    std::vector<std::uint16_t> words;")
    h.append("    std::size_t request_bytes;")
    h.append("    std::size_t answer_bytes;")
    h.append("};")
    h.append("")
    h.append("// Every command of the layer, in declaration order.")
    h.append("const std::vector<pelnar_command_layout_t>& pelnar_command_layouts();")
    h.append("")
    h.append("class IQtilPelnarparserGenerated {")
    h.append("public:")
    h.append("    virtual std::shared_ptr<broker_queue_t> subscribe_events() = 0;")
    h.append("    virtual ~IQtilPelnarparserGenerated() = default;")
    h.append("    virtual FirmwareVersion generated_protocol_version() = 0;")
    for c in commands:
        h.append(f"    virtual result_e {c.name}({parameters(c)}) = 0;")
    h.append("};")
    h.append("")
    h.append("class QtilPelnarparserGenerated : public IQtilPelnarparserGenerated {")
    h.append("public:")
    h.append("    explicit QtilPelnarparserGenerated(std::unique_ptr<IQtilDatagramIO> io) : io_(std::move(io)) {}")
    h.append("")
    h.append("    std::shared_ptr<broker_queue_t> subscribe_events() override { return io_->subscribe_events(); }")
    h.append("    FirmwareVersion generated_protocol_version() override;")
    for c in commands:
        h.append(f"    result_e {c.name}({parameters(c)}) override;")
    h.append("")
    h.append("private:")
    h.append("    std::unique_ptr<IQtilDatagramIO> io_;")
    h.append("};")
    h.append("")
    h.append("}  // namespace ulvor::dci")
    h.append("")

    s = []
    s.append("// Generated by devices/dci/qtil/pelnar/generate_pelnar.py from pelnar_commands.txt; edit those.")
    s.append('#include "dci/qtil/qtil_pelnar_generated.h"')
    s.append("")
    s.append("#include <fmt/format.h>")
    s.append("#include <fmt/ranges.h>")
    s.append("")
    s.append('#include "dci/common/byte_stream.h"')
    s.append('#include "dci/common/enum_names.h"')
    s.append('#include "dci/common/logger.h"')
    s.append('#include "qtil_pelnar_wire.h"')
    s.append("")
    s.append("namespace ulvor::dci {")
    s.append("")
    s.append("namespace {")
    s.append("")
    s.append("using pelnar_wire::answer_stream;")
    s.append("using pelnar_wire::exchange;")
    s.append("using pelnar_wire::request_stream;")
    s.append("")
    s.append("template <std::size_t N>")
    s.append("std::string pelnar_list(const std::array<std::uint16_t, N>& words) {")
    s.append('    return fmt::format("[{}]", fmt::join(words, ", "));')
    s.append("}")
    s.append("")
    s.append("std::string activation_type_text(upgrade_activation_type_e type) {")
    s.append("    switch (type) {")
    s.append("    case upgrade_activation_type_e::NOW:")
    s.append('        return "NOW";')
    s.append("    case upgrade_activation_type_e::IDLE:")
    s.append('        return "IDLE";')
    s.append("    }")
    s.append('    return fmt::format("unknown IQtilPelnarParser::upgrade_activation_type_e {:#x}", fmt::underlying(type));')
    s.append("}")
    s.append("")
    s.append("}  // namespace")
    s.append("")
    s.append("const std::vector<pelnar_command_layout_t>& pelnar_command_layouts() {")
    s.append("    static const std::vector<pelnar_command_layout_t> layouts{")
    for c in commands:
        words = ", ".join(str(w) for w in c.words)
        s.append(f'        {{"{c.name}", {{{words}}}, {c.request_bytes()}, {c.answer_bytes()}}},')
    s.append("    };")
    s.append("    return layouts;")
    s.append("}")
    s.append("")
    s.append("FirmwareVersion QtilPelnarparserGenerated::generated_protocol_version() {")
    s.append("    return FirmwareVersion::qtil_protocol(1, 0, 419);")
    s.append("}")
    for index, c in enumerate(commands):
        s.append("")
        s.append(f"result_e QtilPelnarparserGenerated::{c.name}({parameters(c)}) {{")
        if not any(f.counted for f in c.answer):
            s.extend(exchange_call(c, index))
        else:
            s.extend(written_out_exchange(c))
        if c.name not in SILENT:
            items = [f"{f.name}: {{}}" for f in c.request + c.answer] + ["result: {}"]
            args = [log_argument(c, f) for f in c.request + c.answer] + ["result"]
            s.append(f'    GlobalLogger::debug("QtilPelnarparserGenerated::{c.name}: {", ".join(items)}",')
            s.append(f"                        {', '.join(args)});")
        s.append("    return result;")
        s.append("}")
    s.append("")
    s.append("}  // namespace ulvor::dci")
    s.append("")
    return "\n".join(h), "\n".join(s)


def exchange_call(c, index):
    """A command whose fields all have fixed places: the shared exchange with its fields."""
    for f in c.request + c.answer:
        check_enum_width(c, f)
    removal = "true" if c.name in REMOVAL_EXPECTED else "false"
    inputs = ", ".join(f.name for f in c.request)
    arguments = [f"*io_, {index}, {removal}, std::tie({inputs})"] + [f.name for f in c.answer]
    head = "    const result_e result = exchange("
    line = head + ", ".join(arguments) + ");"
    if len(line) <= 120:
        return [line]
    lines = [head + arguments[0] + ","]
    rest = arguments[1:]
    current = " " * len(head)
    for i, a in enumerate(rest):
        piece = a + (");" if i == len(rest) - 1 else ",")
        if current.strip() and len(current) + 1 + len(piece) > 120:
            lines.append(current)
            current = " " * len(head)
        current += ("" if not current.strip() else " ") + piece
    lines.append(current)
    return lines


def check_enum_width(command, field):
    """The shared exchange writes and reads an enum in its underlying width."""
    if field.width in ("e8", "e16"):
        t = enum_type(command, field)
        if (t == "pelnar_e8_t") != (field.width == "e8"):
            raise ValueError(f"{command.name}.{field.name}: {t} does not hold a {field.width}")


def written_out_exchange(c):
    """A command with a counted list: written out, the count checked before the list is read."""
    s = [f"    OutByteStream request = request_stream({c.request_bytes()});",
         f"    InByteStream answer = answer_stream({c.answer_bytes()});"]
    for w in c.words:
        s.append(f"    request.write_u16({w});")
    for f in c.request:
        s.extend(write_field(c, f))
    removal = "true" if c.name in REMOVAL_EXPECTED else "false"
    s.append(f"    result_e result = io_->send_command(request, answer, {removal});")
    s.append("    if (result == result_e::Success) {")
    s.append(f"        answer.skip({2 * len(c.words)});")
    previous = None
    for f in c.answer:
        if f.counted:
            # Read the count aside so that a count too large for the list writes nothing.
            s[-1:] = [s[-1].replace(f"        {previous.name} = answer.read_u16();",
                                    f"        const auto counted_before = {previous.name};\n"
                                    f"        {previous.name} = answer.read_u16();")]
        s.extend(read_field(c, f, previous))
        previous = f
    s.append("    }")
    return s


def main():
    commands = []
    with open(TABLE) as table:
        for line in table:
            line = line.strip()
            if line and not line.startswith("#"):
                commands.append(Command(line))
    header, source = generate(commands)
    if "--check" in sys.argv:
        same = all(os.path.exists(p) and open(p).read() == text for p, text in ((HEADER, header), (SOURCE, source)))
        if not same:
            print("the command layer differs from pelnar_commands.txt; run generate_pelnar.py")
        return 0 if same else 1
    for path, text in ((HEADER, header), (SOURCE, source)):
        with open(path, "w") as out:
            out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
