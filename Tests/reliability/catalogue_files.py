"""Reads the widget catalogue as a hub started over `folder` would:
widgets.json, then each change in widgets.journal over it. A journal's last
line without its newline was cut short by the kill and was never
acknowledged; any other line that does not decode is a torn write."""

import json
import os


class TornCatalogue(Exception):
    pass


def read_catalogue(folder):
    """{"widgets": id -> widget object, "consented": set of ids, "activeWidgetId": id or None},
    or None when neither file exists."""
    path = os.path.join(folder, "widgets.json")
    journal_path = os.path.join(folder, "widgets.journal")
    if not os.path.exists(path) and not os.path.exists(journal_path):
        return None
    catalogue = {"widgets": {}, "consented": set(), "activeWidgetId": None}
    if os.path.exists(path):
        with open(path, "rb") as file:
            raw = file.read()
        try:
            snapshot = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            raise TornCatalogue(f"{path} is torn ({len(raw)} bytes): {error}")
        catalogue["widgets"] = {widget["manifest"]["id"]: widget for widget in snapshot["widgets"]}
        catalogue["consented"] = set(snapshot.get("consented", []))
        catalogue["activeWidgetId"] = snapshot.get("activeWidgetId")
    if not os.path.exists(journal_path):
        return catalogue
    with open(journal_path, "rb") as file:
        lines = file.read().split(b"\n")[:-1]  # what follows the last newline was never written whole
    for number, line in enumerate(lines):
        try:
            change = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            if number + 1 == len(lines):
                break
            raise TornCatalogue(f"{journal_path}: change {number + 1} of {len(lines)} is torn: {error}")
        for widget in change["removedWidgets"]:
            catalogue["widgets"].pop(widget, None)
        for widget, changed in change["widgets"].items():
            catalogue["widgets"][widget] = changed
        catalogue["consented"] = set(change["consented"])
        catalogue["activeWidgetId"] = change.get("activeWidgetId")
    return catalogue
