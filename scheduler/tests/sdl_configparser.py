#!/usr/bin/env python3
"""Prints a schedule file as Python's configparser reads it, as JSON:
{section: {key: value}} with the keys as written."""
import configparser
import json
import sys

parser = configparser.ConfigParser(interpolation=None)
parser.optionxform = str
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    parser.read_file(f)
json.dump({s: dict(parser[s]) for s in parser.sections()}, sys.stdout, ensure_ascii=False)
