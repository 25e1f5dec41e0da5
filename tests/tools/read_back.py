#!/usr/bin/python3
"""Reads a file of exported cards back with another address book's own reader and prints what
that reader received: for each card the lines "field<TAB>value" (the value JSON-quoted), then a
blank line. The fields: fn, last, first, phone, street, city, region, code, birthday (digits
only), note, misc, email (the addresses in alphabetical order, joined by ", "); a reader prints
only those it has a place for.

Usage: read_back.py vobject|khard|abook CARDS.vcf WORKDIR
       read_back.py khard-vdir DIR WORKDIR     (khard reading the directory of cards DIR)
WORKDIR is an empty temporary directory: khard's configuration and address book, and HOME for
abook, go there, never into the user's own. Exits 77 with a message when the reader is not
installed.
"""
import json
import os
import re
import shutil
import subprocess
import sys


def missing(what):
    print(f"{what} is not installed (scripts/deps test installs it)", file=sys.stderr)
    sys.exit(77)


def emit(cards):
    for card in cards:
        for key, value in card.items():
            print(f"{key}\t{json.dumps(value, ensure_ascii=False)}")
        print()


def digits(text):
    return re.sub(r"[^0-9]", "", str(text or ""))


def read_vobject(path):
    try:
        import vobject
    except ImportError:
        missing("python3-vobject")
    cards = []
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    for card in vobject.readComponents(text, validate=True):
        card.validate()  # raises on what the reader finds invalid
        out = {"fn": card.fn.value}
        if hasattr(card, "n"):
            out["last"] = card.n.value.family
            out["first"] = card.n.value.given
        if hasattr(card, "tel"):
            out["phone"] = card.tel.value
        if hasattr(card, "adr"):
            a = card.adr.value
            out.update(street=a.street, city=a.city, region=a.region, code=a.code)
        if hasattr(card, "bday"):
            out["birthday"] = digits(card.bday.value)
        if hasattr(card, "note"):
            out["note"] = card.note.value
        if hasattr(card, "email"):
            out["email"] = ", ".join(sorted(e.value for e in card.email_list))
        misc = card.contents.get("x-rollbook-misc")
        if misc:
            out["misc"] = misc[0].value
        cards.append(out)
    return cards


def split_cards(path):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    return ["BEGIN:VCARD" + c for c in text.split("BEGIN:VCARD")[1:]]


def read_khard(path, work, vdir=False):
    if shutil.which("khard") is None:
        missing("khard")
    from ruamel.yaml import YAML  # khard's own dependency

    book = path if vdir else os.path.join(work, "book")
    config = os.path.join(work, "config")
    os.makedirs(os.path.join(config, "khard"))
    uids = []
    if vdir:
        for name in sorted(os.listdir(book)):
            if name.endswith(".vcf"):
                with open(os.path.join(book, name), encoding="utf-8", newline="") as f:
                    uids.append(re.search(r"\nUID:([^\r\n]*)", f.read()).group(1))
    else:
        os.makedirs(book)
        for i, card in enumerate(split_cards(path)):
            with open(os.path.join(book, f"{i}.vcf"), "w", encoding="utf-8", newline="") as f:
                f.write(card)
            uids.append(re.search(r"\r\nUID:([^\r\n]*)", card).group(1))
    with open(os.path.join(config, "khard", "khard.conf"), "w") as f:
        f.write(f"[addressbooks]\n[[book]]\npath = {book}\n"
                "[general]\ndefault_action = list\neditor = /bin/true\n"
                "merge_editor = /bin/true\n"
                "[vcard]\nprivate_objects = ROLLBOOK-MISC,\nskip_unparsable = no\n")
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=config,
               XDG_DATA_HOME=os.path.join(work, "data"),
               XDG_CACHE_HOME=os.path.join(work, "cache"))
    cards = []
    for uid in uids:
        shown = subprocess.run(["khard", "show", "--format", "yaml", "uid:" + uid], env=env,
                               check=True, capture_output=True, text=True).stdout
        y = YAML(typ="safe").load(shown)
        out = {"fn": y.get("Formatted name") or "", "last": y.get("Last name") or "",
               "first": y.get("First name") or ""}
        phones = [v for v in (y.get("Phone") or {}).values() if v]
        if phones:
            out["phone"] = phones[0] if isinstance(phones[0], str) else phones[0][0]
        for address in (y.get("Address") or {}).values():
            if address and any(address.values()):
                out.update(street=address.get("Street") or "", city=address.get("City") or "",
                           region=address.get("Region") or "", code=address.get("Code") or "")
        if y.get("Birthday"):
            out["birthday"] = digits(y["Birthday"])
        if y.get("Note"):
            out["note"] = y["Note"]
        emails = []
        for value in (y.get("Email") or {}).values():
            emails += value if isinstance(value, list) else [value] if value else []
        if emails:
            out["email"] = ", ".join(sorted(emails))
        misc = (y.get("Private") or {}).get("ROLLBOOK-MISC")
        if misc:
            out["misc"] = misc
        cards.append(out)
    return cards


def read_abook(path, work):
    if shutil.which("abook") is None:
        missing("abook")
    env = dict(os.environ, HOME=work)
    text = subprocess.run(["abook", "--convert", "--informat", "vcard", "--infile", path,
                           "--outformat", "abook"], env=env, check=True, capture_output=True,
                          text=True).stdout
    fields = {"name": "fn", "phone": "phone", "address": "street", "city": "city",
              "state": "region", "zip": "code", "anniversary": "birthday", "notes": "note"}
    cards = []
    for section in re.split(r"\n\[\d+\]\n", text)[1:]:
        out = {}
        for line in section.splitlines():
            key, _, value = line.partition("=")
            if key not in fields:
                continue
            # abook keeps the vCard escapes ("\n", "\,") in the text it reads, in its own
            # file as well; undone here to compare the text.
            value = re.sub(r"\\(.)", lambda m: "\n" if m.group(1) in "nN" else m.group(1), value)
            out[fields[key]] = digits(value) if key == "anniversary" else value
        cards.append(out)
    return cards


def main():
    reader, path, work = sys.argv[1:4]
    if reader == "vobject":
        emit(read_vobject(path))
    elif reader == "khard":
        emit(read_khard(path, work))
    elif reader == "khard-vdir":
        emit(read_khard(path, work, vdir=True))
    elif reader == "abook":
        emit(read_abook(path, work))
    else:
        sys.exit(f"unknown reader {reader}")


if __name__ == "__main__":
    main()
