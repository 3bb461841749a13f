#!/usr/bin/env python3
"""Writes the actions of the largest widget the hub accepts for the consent
sheet to measure: raw commands that fill a publish body of 1 MiB, their
words letters the sheet's faces draw, each carrying a mark, and symbols, no
letter and mark met twice and no symbol twice, so that nothing one command
measured serves another.

    largest_actions.py OUT.json [--most] [--print-body BODY.json]

OUT.json is the actions as the hub stores them (the screenshot tool's
--actions-file); BODY.json, when asked for, the publish body that carries
them, to send to a hub. With --most, the actions are instead as many
one-letter commands as the body holds.
"""
import argparse
import json
import unicodedata

BODY_LIMIT = 1_048_576  # the hub reads at most this much of a body
COMMAND_BYTES = 14_000  # brings more than 2,048 new measures
# Combining marks: diacritics, their extension and supplement, those for symbols, half marks.
MARK_RANGES = [(0x300, 0x370), (0x1AB0, 0x1AC1), (0x1DC0, 0x1E00), (0x20D0, 0x20F1), (0xFE20, 0xFE30)]
# Letters of scripts the faces every desktop has draw: Latin beyond ASCII,
# Greek, Cyrillic, Armenian, Georgian.
LETTER_RANGES = [(0x100, 0x250), (0x370, 0x530), (0x531, 0x588), (0x10A0, 0x1100), (0x1E00, 0x2000)]
SYMBOLS = (0x2190, 0x2C00)  # arrows, mathematical and technical signs, shapes, dingbats


def characters(ranges, categories):
    return [chr(code) for first, end in ranges for code in range(first, end)
            if unicodedata.category(chr(code)) in categories]


def words():
    """Each letter with one mark, mark by mark, a symbol after every few."""
    marks = characters(MARK_RANGES, {"Mn", "Me"})
    letters = characters(LETTER_RANGES, {"Ll", "Lu", "Lt", "Lo"})
    symbols = iter(characters([SYMBOLS], {"Sm", "So"}))
    for mark in marks:
        for index, letter in enumerate(letters):
            yield letter + mark
            symbol = next(symbols, None) if index % 8 == 0 else None
            if symbol:
                yield symbol


def encoded(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def most(body, size):
    """Fills `body` with as many one-letter commands as it holds."""
    while True:
        action = {"actionId": f"m{len(body['actions'])}", "capability": {"type": "raw-command", "command": "x"}}
        grown = len(encoded(action)) + (1 if body["actions"] else 0)
        if size + grown > BODY_LIMIT:
            return
        body["actions"].append(action)
        size += grown


def largest(body, size):
    """Fills `body` with commands that each bring new measures."""
    source = words()
    while True:
        command = "echo"
        while len(command.encode()) < COMMAND_BYTES:
            command += " " + next(source)
        action = {"actionId": f"c{len(body['actions']):03d}",
                  "capability": {"type": "raw-command", "command": command}}
        grown = len(encoded(action)) + (1 if body["actions"] else 0)
        if size + grown > BODY_LIMIT:
            break
        body["actions"].append(action)
        size += grown
    # The last command takes what room is left.
    room = BODY_LIMIT - size - len(encoded({"actionId": "last", "capability": {"type": "raw-command",
                                                                                "command": ""}})) - 1
    command = "echo"
    for word in source:
        if len((command + " " + word).encode()) > room:
            break
        command += " " + word
    body["actions"].append({"actionId": "last", "capability": {"type": "raw-command", "command": command}})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--most", action="store_true")
    parser.add_argument("--print-body")
    arguments = parser.parse_args()

    body = {"name": "Largest", "html": "<p>largest</p>", "actions": []}
    (most if arguments.most else largest)(body, len(encoded(body)))
    assert len(encoded(body)) <= BODY_LIMIT
    with open(arguments.out, "wb") as out:
        out.write(encoded(body["actions"]))
    if arguments.print_body:
        with open(arguments.print_body, "wb") as out:
            out.write(encoded(body))


if __name__ == "__main__":
    main()
