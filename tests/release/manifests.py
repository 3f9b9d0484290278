#!/usr/bin/env python3
"""Checks the package managers' manifests of a release against what each
tool's published rules require, and their hashes against the built files:

    manifests.py RELEASE_DIR SOURCE

- winget (manifest schema 1.28.0, multi-file form): the fields each of the
  three manifests must have, every value's type, pattern, length and allowed
  values as the schema gives them, no field the schema does not know, and
  what winget-pkgs' validation adds (one identifier and version across the
  files, the file names, the schema header, installer types and their
  nested files, return codes, ProductCode only where it applies, no two
  installers alike);
- Scoop: the schema's fields and forms, and the fields a bucket requires
  (version, description, homepage, license, url, hash);
- every hash is the SHA-256 of the release file that its address names;
  ProductCode is the uninstall entry's key name and the return codes are
  setup's own (installer/orvane.nsi).

The check is then run on copies with one fault each, which it must find.
"""
import copy
import hashlib
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import yaml

SCHEMA = "1.28.0"
IDENTIFIER = "Pomvale.Orvane"

# ---- winget's rules, from manifest schema 1.28.0 ---------------------------
# A rule: (types, extra) where types are the JSON types allowed and extra
# holds pattern / maxLength / minLength / enum / const / items / fields.
NOT_NAME = r"[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}"
IDENTIFIER_RULE = ("string", {"pattern": r"^%s(\.%s){1,7}$" % (NOT_NAME, NOT_NAME),
                              "maxLength": 128})
VERSION_RULE = ("string", {"pattern": r"^[^\\/:\*\?\"<>\|\x01-\x1f]+$", "maxLength": 128})
LOCALE_RULE = ("string", {"pattern": r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})"
                                     r"(-[a-zA-Z]{1,8})*$", "maxLength": 20})
PART = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
MANIFEST_VERSION_RULE = ("string", {"pattern": r"^%s(\.%s){2}$" % (PART, PART)})
URL_RULE = ("string", {"pattern": r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$", "maxLength": 2048})
SHA256_RULE = ("string", {"pattern": r"^[A-Fa-f0-9]{64}$"})
INSTALLER_TYPES = ["msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa",
                   "portable", "font"]
RETURN_RESPONSES = ["packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse",
                    "missingDependency", "diskFull", "insufficientMemory", "invalidParameter",
                    "noNetwork", "contactSupport", "rebootRequiredToFinish",
                    "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
                    "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported",
                    "custom"]
SWITCH = ("string", {"minLength": 1, "maxLength": 512})
PRODUCT_CODE_RULE = ("string", {"minLength": 1, "maxLength": 255})
INSTALLER_FIELDS = {
    "InstallerLocale": LOCALE_RULE,
    "Architecture": ("string", {"enum": ["x86", "x64", "arm", "arm64", "neutral"]}),
    "InstallerType": ("string", {"enum": INSTALLER_TYPES}),
    "NestedInstallerType": ("string", {"enum": [t for t in INSTALLER_TYPES
                                                if t not in ("zip", "pwa")]}),
    "NestedInstallerFiles": ("array", {"maxItems": 1024, "items": ("object", {
        "fields": {"RelativeFilePath": ("string", {"minLength": 1, "maxLength": 512}),
                   "PortableCommandAlias": ("string", {"minLength": 1, "maxLength": 40})},
        "required": ["RelativeFilePath"]})}),
    "Scope": ("string", {"enum": ["user", "machine"]}),
    "InstallerUrl": URL_RULE,
    "InstallerSha256": SHA256_RULE,
    "InstallModes": ("array", {"maxItems": 3, "unique": True, "items": (
        "string", {"enum": ["interactive", "silent", "silentWithProgress"]})}),
    "InstallerSwitches": ("object", {"fields": {
        "Silent": SWITCH, "SilentWithProgress": SWITCH, "Interactive": SWITCH,
        "InstallLocation": SWITCH, "Log": SWITCH, "Upgrade": SWITCH, "Repair": SWITCH,
        "Custom": ("string", {"minLength": 1, "maxLength": 2048})}}),
    "ExpectedReturnCodes": ("array", {"maxItems": 128, "items": ("object", {
        "fields": {"InstallerReturnCode": ("integer", {"minimum": -2147483648,
                                                       "maximum": 4294967295, "not": [0]}),
                   "ReturnResponse": ("string", {"enum": RETURN_RESPONSES}),
                   "ReturnResponseUrl": URL_RULE},
        "required": ["InstallerReturnCode", "ReturnResponse"]})}),
    "UpgradeBehavior": ("string", {"enum": ["install", "uninstallPrevious", "deny"]}),
    "Commands": ("array", {"maxItems": 16, "unique": True,
                           "items": ("string", {"minLength": 1, "maxLength": 40})}),
    "ProductCode": PRODUCT_CODE_RULE,
    "AppsAndFeaturesEntries": ("array", {"maxItems": 128, "items": ("object", {"fields": {
        "DisplayName": ("string", {"minLength": 1, "maxLength": 256}),
        "Publisher": ("string", {"minLength": 1, "maxLength": 256}),
        "DisplayVersion": ("string", {"minLength": 1, "maxLength": 128}),
        "ProductCode": PRODUCT_CODE_RULE, "UpgradeCode": PRODUCT_CODE_RULE,
        "InstallerType": ("string", {"enum": INSTALLER_TYPES})}})}),
    "ReleaseDate": ("string", {"pattern": r"^\d{4}-\d{2}-\d{2}$"}),
}
COMMON = {"PackageIdentifier": IDENTIFIER_RULE, "PackageVersion": VERSION_RULE,
          "ManifestVersion": MANIFEST_VERSION_RULE}
WINGET = {
    "version": {
        "file": IDENTIFIER + ".yaml",
        "fields": dict(COMMON, DefaultLocale=LOCALE_RULE,
                       ManifestType=("string", {"const": "version"})),
        "required": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                     "ManifestVersion"],
    },
    "installer": {
        "file": IDENTIFIER + ".installer.yaml",
        # At the root, what every installer shares (not its own address).
        "fields": dict(COMMON, **{k: v for k, v in INSTALLER_FIELDS.items()
                                  if k not in ("Architecture", "InstallerUrl", "InstallerSha256")},
                       ManifestType=("string", {"const": "installer"}),
                       Installers=("array", {"minItems": 1, "maxItems": 1024, "items": (
                           "object", {"fields": INSTALLER_FIELDS,
                                      "required": ["Architecture", "InstallerUrl",
                                                   "InstallerSha256"]})})),
        "required": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                     "ManifestVersion"],
    },
    "defaultLocale": {
        "file": IDENTIFIER + ".locale.en-US.yaml",
        "fields": dict(COMMON, PackageLocale=LOCALE_RULE,
                       Publisher=("string", {"minLength": 2, "maxLength": 256}),
                       PublisherUrl=URL_RULE, PackageName=("string", {"minLength": 2,
                                                                      "maxLength": 256}),
                       PackageUrl=URL_RULE, License=("string", {"minLength": 3, "maxLength": 512}),
                       LicenseUrl=URL_RULE,
                       ShortDescription=("string", {"minLength": 3, "maxLength": 256}),
                       Description=("string", {"minLength": 3, "maxLength": 10000}),
                       ManifestType=("string", {"const": "defaultLocale"})),
        "required": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                     "PackageName", "License", "ShortDescription", "ManifestType",
                     "ManifestVersion"],
    },
}
# winget-pkgs: ProductCode and Apps and Features entries only for these.
ENTRY_TYPES = {"exe", "inno", "msi", "nullsoft", "wix", "burn", "portable"}

# ---- Scoop's rules (its schema.json, and a bucket's required fields) -------
SCOOP_HASH = r"^([a-fA-F0-9]{64}|(sha1|sha256|sha512|md5):([a-fA-F0-9]{32}|[a-fA-F0-9]{40}|" \
             r"[a-fA-F0-9]{64}|[a-fA-F0-9]{128}))$"
SCOOP_KNOWN = {"##", "_comment", "architecture", "autoupdate", "bin", "persist", "checkver",
               "cookie", "depends", "description", "env_add_path", "env_set", "extract_dir",
               "extract_to", "hash", "homepage", "innosetup", "installer", "license", "msi",
               "notes", "post_install", "pre_install", "psmodule", "shortcuts", "suggest",
               "uninstaller", "url", "version", "post_uninstall", "pre_uninstall"}
SCOOP_REQUIRED = ["version", "description", "homepage", "license", "url", "hash"]

# Setup's exit codes by their names in installer/orvane.nsi, and NSIS's own.
RESPONSES = {"RUNNING": "packageInUse", "NOT_REPLACED": "fileInUse", "NOT_WRITTEN": "diskFull",
             "BUSY": "installInProgress", "NOT_OURS": "invalidParameter",
             "ELSEWHERE": "alreadyInstalled", "BAD_FOLDER": "invalidParameter"}
NSIS_CODES = {1: "cancelledByUser", 2: "contactSupport"}

JSON_TYPES = {"string": str, "array": list, "object": dict, "integer": int}


def check_value(value, rule, where, wrong):
    kind, extra = rule
    if not isinstance(value, JSON_TYPES[kind]) or isinstance(value, bool):
        wrong.append("%s: %r is not of type %s" % (where, value, kind))
        return
    if kind == "string":
        if "pattern" in extra and not re.search(extra["pattern"], value):
            wrong.append("%s: %r does not match %s" % (where, value, extra["pattern"]))
        if len(value) > extra.get("maxLength", len(value)) or \
                len(value) < extra.get("minLength", 0):
            wrong.append("%s: %r has a length out of bounds" % (where, value))
        if "enum" in extra and value not in extra["enum"]:
            wrong.append("%s: %r is not one of %s" % (where, value, extra["enum"]))
        if "const" in extra and value != extra["const"]:
            wrong.append("%s: %r is not %r" % (where, value, extra["const"]))
    elif kind == "integer":
        if not extra["minimum"] <= value <= extra["maximum"] or value in extra.get("not", ()):
            wrong.append("%s: %r is not an allowed code" % (where, value))
    elif kind == "array":
        if not extra.get("minItems", 0) <= len(value) <= extra.get("maxItems", len(value)):
            wrong.append("%s: %d items, out of bounds" % (where, len(value)))
        if extra.get("unique") and len(set(map(repr, value))) != len(value):
            wrong.append("%s: items not unique" % where)
        for i, item in enumerate(value):
            check_value(item, extra["items"], "%s[%d]" % (where, i), wrong)
    elif kind == "object":
        check_object(value, extra["fields"], extra.get("required", []), where, wrong)


def check_object(value, fields, required, where, wrong):
    for name in required:
        if name not in value:
            wrong.append("%s: %s is missing" % (where, name))
    for name, item in value.items():
        if name not in fields:
            wrong.append("%s: %s is not a field of the schema" % (where, name))
        else:
            check_value(item, fields[name], "%s.%s" % (where, name), wrong)


def file_hash(release, url):
    path = release / url.rsplit("/", 1)[-1]
    return hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else None


def setup_codes(source):
    text = (source / "installer" / "orvane.nsi").read_text()
    defines = dict(re.findall(r"^!define (\w+) (\S+)", text, re.M))
    key = defines["UNINSTALL_KEY"].strip('"').rsplit("\\", 1)[-1]
    codes = {int(defines[name]): response for name, response in RESPONSES.items()}
    codes.update(NSIS_CODES)
    return key, codes


def check_winget(texts, release, source, wrong):
    manifests = {}
    for kind, rules in WINGET.items():
        text = texts.get(rules["file"])
        if text is None:
            wrong.append("winget: no %s" % rules["file"])
            continue
        where = "winget " + rules["file"]
        head = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json" \
            % (kind, SCHEMA)
        if text.split("\n", 1)[0] != head:
            wrong.append("%s: the first line is not the schema header %s" % (where, head))
        try:
            data = yaml.safe_load(text)
        except yaml.YAMLError as e:
            wrong.append("%s: not YAML: %s" % (where, e))
            continue
        if not isinstance(data, dict):
            wrong.append("%s: not a mapping" % where)
            continue
        check_object(data, rules["fields"], rules["required"], where, wrong)
        if data.get("ManifestVersion") != SCHEMA:
            wrong.append("%s: ManifestVersion is not %s" % (where, SCHEMA))
        manifests[kind] = data
    if len(manifests) != len(WINGET):
        return {}
    for name in ("PackageIdentifier", "PackageVersion", "ManifestVersion"):
        if len({repr(m.get(name)) for m in manifests.values()}) != 1:
            wrong.append("winget: %s differs between the manifests" % name)
    if manifests["version"].get("DefaultLocale") != manifests["defaultLocale"].get("PackageLocale"):
        wrong.append("winget: DefaultLocale is not the locale manifest's PackageLocale")
    if WINGET["defaultLocale"]["file"] != "%s.locale.%s.yaml" % (
            manifests["version"].get("PackageIdentifier"),
            manifests["defaultLocale"].get("PackageLocale")):
        wrong.append("winget: file names do not follow the identifier and locale")

    key, codes = setup_codes(source)
    root = manifests["installer"]
    seen = set()
    for i, installer in enumerate(root.get("Installers", [])):
        where = "winget installer %d" % i
        merged = dict((k, v) for k, v in root.items() if k in INSTALLER_FIELDS)
        merged.update(installer)
        kind = merged.get("InstallerType")
        if kind is None:
            wrong.append("%s: no InstallerType at either level" % where)
        effective = merged.get("NestedInstallerType") if kind == "zip" else kind
        if kind == "zip" and (not merged.get("NestedInstallerType") or
                              not merged.get("NestedInstallerFiles")):
            wrong.append("%s: a zip needs NestedInstallerType and NestedInstallerFiles" % where)
        if kind != "zip" and ("NestedInstallerType" in merged or "NestedInstallerFiles" in merged):
            wrong.append("%s: nested installer fields on a %s" % (where, kind))
        if effective == "portable" and "Scope" in merged:
            wrong.append("%s: a portable installer declares a Scope" % where)
        if ("ProductCode" in merged or "AppsAndFeaturesEntries" in merged) and \
                effective not in ENTRY_TYPES:
            wrong.append("%s: ProductCode or AppsAndFeaturesEntries on %s" % (where, effective))
        identity = (kind, merged.get("Architecture"), merged.get("Scope"),
                    merged.get("InstallerLocale"))
        if identity in seen:
            wrong.append("%s: the same as another installer %s" % (where, identity))
        seen.add(identity)
        returned = [c.get("InstallerReturnCode") for c in merged.get("ExpectedReturnCodes", [])]
        if len(set(returned)) != len(returned):
            wrong.append("%s: a return code listed twice" % where)
        url = merged.get("InstallerUrl", "")
        digest = file_hash(release, url)
        if digest is None or str(merged.get("InstallerSha256", "")).lower() != digest:
            wrong.append("%s: InstallerSha256 is not the hash of %s" % (where, url))
        if kind == "zip" and digest is not None:
            names = zipfile.ZipFile(release / url.rsplit("/", 1)[-1]).namelist()
            for nested in merged.get("NestedInstallerFiles") or []:
                if nested.get("RelativeFilePath") not in names:
                    wrong.append("%s: %s is not in the zip" % (where, nested))
        if kind == "nullsoft":
            if merged.get("ProductCode") != key:
                wrong.append("%s: ProductCode is not the uninstall entry's key %s" % (where, key))
            listed = {c.get("InstallerReturnCode"): c.get("ReturnResponse")
                      for c in merged.get("ExpectedReturnCodes", [])}
            if listed != codes:
                wrong.append("%s: ExpectedReturnCodes %s are not setup's %s" % (
                    where, listed, codes))
            if merged.get("Scope") != "user" or merged.get("Architecture") != "x86":
                wrong.append("%s: not a per-user x86 installer" % where)
            # winget's own switches for nullsoft are /S; any given must be too.
            switches = merged.get("InstallerSwitches") or {}
            if any(switches.get(k, "/S") != "/S" for k in ("Silent", "SilentWithProgress")):
                wrong.append("%s: the silent switch is not /S" % where)
            # Without silentWithProgress, winget's default mode, it is refused.
            if set(merged.get("InstallModes") or ()) != {"interactive", "silent",
                                                         "silentWithProgress"}:
                wrong.append("%s: InstallModes are not all three" % where)
        if not str(merged.get("InstallerUrl", "")).startswith("https://"):
            wrong.append("%s: the download address is not https" % where)
    if not any(i.get("InstallerType", root.get("InstallerType")) == "nullsoft"
               for i in root.get("Installers", [])):
        wrong.append("winget: no nullsoft installer")
    return manifests


def check_scoop(text, release, winget_version, wrong):
    where = "scoop orvane.json"
    try:
        data = json.loads(text)
    except ValueError as e:
        wrong.append("%s: not JSON: %s" % (where, e))
        return
    if not isinstance(data, dict):
        wrong.append("%s: not an object" % where)
        return
    for name in SCOOP_REQUIRED:
        if name not in data:
            wrong.append("%s: %s is missing" % (where, name))
    for name in data:
        if name not in SCOOP_KNOWN:
            wrong.append("%s: %s is not a field of the schema" % (where, name))
    version = data.get("version")
    if not isinstance(version, str) or not re.fullmatch(r"[\w\-.+_]+", version):
        wrong.append("%s: version %r is not a version" % (where, version))
    elif version != winget_version:
        wrong.append("%s: version %r is not winget's %r" % (where, version, winget_version))
    for name in ("description", "homepage", "license"):
        if not isinstance(data.get(name), str) or not data.get(name):
            wrong.append("%s: %s is not a non-empty string" % (where, name))
    if not re.match(r"^https?://[^\s$]+$", str(data.get("homepage"))):
        wrong.append("%s: homepage is not an address" % where)
    url, digest = data.get("url"), data.get("hash")
    if not isinstance(url, str) or not re.match(r"^https?://[^\s$]+$", url):
        wrong.append("%s: url %r is not an address without $" % (where, url))
    elif not isinstance(digest, str) or not re.match(SCOOP_HASH, digest):
        wrong.append("%s: hash %r is not a hash" % (where, digest))
    elif digest.lower().split(":")[-1] != file_hash(release, url):
        wrong.append("%s: hash is not the hash of %s" % (where, url))
    shortcuts = data.get("shortcuts")
    if not isinstance(shortcuts, list) or not shortcuts or \
            not all(isinstance(s, list) and 2 <= len(s) <= 4 and
                    all(isinstance(x, str) for x in s) for s in shortcuts):
        wrong.append("%s: shortcuts is not a list of 2 to 4 strings each" % where)
    elif isinstance(url, str) and file_hash(release, url) is not None:
        names = zipfile.ZipFile(release / url.rsplit("/", 1)[-1]).namelist()
        if any(s[0] not in names for s in shortcuts):
            wrong.append("%s: a shortcut's program is not in the zip" % where)
    if isinstance(url, str) and not url.startswith("https://"):
        wrong.append("%s: url is not https" % where)
    # What the Extras bucket expects: a checkver, and an autoupdate whose
    # address for this version is the manifest's.
    checkver = data.get("checkver")
    if not (isinstance(checkver, str) and checkver or isinstance(checkver, dict) and
            isinstance(checkver.get("regex") or checkver.get("re"), str)):
        wrong.append("%s: no checkver with a regex" % where)
    autoupdate = data.get("autoupdate")
    if not isinstance(autoupdate, dict) or not isinstance(autoupdate.get("url"), str):
        wrong.append("%s: no autoupdate url" % where)
    elif autoupdate["url"].replace("$version", str(version)) != url:
        wrong.append("%s: autoupdate's url for %s is not url" % (where, version))
    elif not isinstance(autoupdate.get("hash"), dict) or "url" not in autoupdate["hash"]:
        wrong.append("%s: autoupdate finds no hash" % where)
    elif isinstance(checkver, dict) and isinstance(url, str) and \
            not re.search(checkver.get("regex") or checkver.get("re"), url.rsplit("/", 1)[-1]):
        wrong.append("%s: checkver's regex does not find the zip's name" % where)
    persist = data.get("persist")
    persisted = [persist] if isinstance(persist, str) else persist
    if not isinstance(persisted, list) or "reminder.wav" not in persisted:
        wrong.append("%s: reminder.wav is not persisted" % where)
    for name in ("pre_install", "post_install"):
        if name in data and not isinstance(data[name], (str, list)):
            wrong.append("%s: %s is not a string or a list of them" % (where, name))


def check(texts, release, source):
    wrong = []
    manifests = check_winget(texts, release, source, wrong)
    if "orvane.json" not in texts:
        wrong.append("scoop: no orvane.json")
    else:
        check_scoop(texts["orvane.json"], release, manifests.get("version", {}).get(
            "PackageVersion"), wrong)
    return wrong


NAMES = [IDENTIFIER + ".yaml", IDENTIFIER + ".installer.yaml", IDENTIFIER + ".locale.en-US.yaml",
         "orvane.json"]


def yaml_edit(name, change):
    """A fault made in one YAML manifest: `change` edits its parsed data,
    then it is written back under the same schema header."""
    def apply(texts):
        head, body = texts[name].split("\n", 1)
        data = yaml.safe_load(body)
        change(data)
        texts[name] = head + "\n" + yaml.safe_dump(data, sort_keys=False)
    return apply


def json_edit(change):
    def apply(texts):
        data = json.loads(texts["orvane.json"])
        change(data)
        texts["orvane.json"] = json.dumps(data)
    return apply


def nullsoft(data):
    return data["Installers"][0]


# Faults the check must find, one at a time.
FAULTS = {
    "a version read as a number": lambda t: t.update({
        NAMES[0]: t[NAMES[0]].replace('PackageVersion: "', "PackageVersion: ").replace(
            '"\nDefaultLocale', "\nDefaultLocale")}),
    "no schema header": lambda t: t.update({NAMES[1]: t[NAMES[1]].split("\n", 1)[1]}),
    "another manifest version": yaml_edit(NAMES[2], lambda d: d.update(ManifestVersion="1.10.0")),
    "a field the schema lacks": yaml_edit(NAMES[2], lambda d: d.update(Homepage="x")),
    "a required field missing": yaml_edit(NAMES[2], lambda d: d.pop("License")),
    "a short description too long": yaml_edit(NAMES[2],
                                              lambda d: d.update(ShortDescription="x" * 257)),
    "a wrong installer hash": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(
        InstallerSha256="0" * 64)),
    "a hash of the wrong length": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(
        InstallerSha256="AB" * 31)),
    "an unknown installer type": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(
        InstallerType="nsis")),
    "an unknown return response": yaml_edit(NAMES[1], lambda d: nullsoft(
        d)["ExpectedReturnCodes"][2].update(ReturnResponse="appRunning")),
    "a return code that setup does not give": yaml_edit(NAMES[1], lambda d: nullsoft(
        d)["ExpectedReturnCodes"][2].update(InstallerReturnCode=3)),
    "return code 0": yaml_edit(NAMES[1], lambda d: nullsoft(
        d)["ExpectedReturnCodes"][0].update(InstallerReturnCode=0)),
    "another ProductCode": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(
        ProductCode="{Orvane}")),
    "a machine scope": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(Scope="machine")),
    "an address without http": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(
        InstallerUrl="ftp://www.pomvale.com/orvane-setup.exe")),
    "a zip without its nested files": yaml_edit(NAMES[1], lambda d: d["Installers"][1].pop(
        "NestedInstallerFiles")),
    "a portable installer with a scope": yaml_edit(NAMES[1], lambda d: d["Installers"][1].update(
        Scope="user")),
    "a nested file not in the zip": yaml_edit(NAMES[1], lambda d: d["Installers"][1][
        "NestedInstallerFiles"][0].update(RelativeFilePath="bin/orvane.exe")),
    "two installers alike": yaml_edit(NAMES[1], lambda d: d["Installers"].append(
        copy.deepcopy(d["Installers"][0]))),
    "another identifier in one file": yaml_edit(NAMES[0], lambda d: d.update(
        PackageIdentifier="Pomvale.Orvane2")),
    "a default locale that is not the locale file's": yaml_edit(NAMES[0], lambda d: d.update(
        DefaultLocale="de-DE")),
    "an http address": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(
        InstallerUrl=nullsoft(d)["InstallerUrl"].replace("https:", "http:"))),
    "no silentWithProgress": yaml_edit(NAMES[1], lambda d: nullsoft(d)["InstallModes"].remove(
        "silentWithProgress")),
    "a silent switch that is not setup's": yaml_edit(NAMES[1], lambda d: nullsoft(d).update(
        InstallerSwitches={"Silent": "/quiet"})),
    "scoop: no license": json_edit(lambda d: d.pop("license")),
    "scoop: an http address": json_edit(lambda d: d.update(url=d["url"].replace("https:",
                                                                                 "http:"))),
    "scoop: no checkver": json_edit(lambda d: d.pop("checkver")),
    "scoop: no autoupdate": json_edit(lambda d: d.pop("autoupdate")),
    "scoop: an autoupdate url of another file": json_edit(lambda d: d["autoupdate"].update(
        url=d["autoupdate"]["url"].replace("win32", "win64"))),
    "scoop: an autoupdate without a hash": json_edit(lambda d: d["autoupdate"].pop("hash")),
    "scoop: a wrong hash": json_edit(lambda d: d.update(hash="0" * 64)),
    "scoop: a field the schema lacks": json_edit(lambda d: d.update(shortcut="x")),
    "scoop: another version than winget's": json_edit(lambda d: d.update(version="2.13")),
    "scoop: a $ in the address": json_edit(lambda d: d.update(url=d["url"] + "?$v")),
    "scoop: reminder.wav not persisted": json_edit(lambda d: d.pop("persist")),
    "scoop: a shortcut to a program not in the zip": json_edit(lambda d: d.update(
        shortcuts=[["timer.exe", "Orvane"]])),
}


def main():
    release, source = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    missing = [n for n in NAMES if not (release / n).is_file()]
    if missing:
        print("missing in %s: %s (scripts/build.sh makes them)" % (release, ", ".join(missing)))
        return 1
    texts = {n: (release / n).read_text("utf-8") for n in NAMES}
    wrong = check(texts, release, source)
    if wrong:
        print("the manifests break the rules:\n  " + "\n  ".join(wrong))
        return 1
    print("the manifests follow the rules and name the built files' hashes")

    missed = []
    for name, fault in FAULTS.items():
        faulty = dict(texts)
        fault(faulty)
        if faulty == texts:
            missed.append("%s (the fault changed nothing)" % name)
        elif not check(faulty, release, source):
            missed.append(name)
    if missed:
        print("the check did not find these faults:\n  " + "\n  ".join(missed))
        return 1
    print("and the check finds each of %d faults made in them" % len(FAULTS))

    # The download address is the release step's parameter.
    with tempfile.TemporaryDirectory() as tmp:
        for name in ("orvane-%s-setup.exe", "orvane-%s-win32.zip"):
            version = yaml.safe_load(texts[NAMES[0]].split("\n", 1)[1])["PackageVersion"]
            (Path(tmp) / (name % version)).write_bytes((release / (name % version)).read_bytes())
        subprocess.run([sys.executable, str(source / "scripts" / "manifests.py"), "--version",
                        version, "--out", tmp, "--download-url", "https://mirror.example/o/"],
                       check=True, stdout=subprocess.DEVNULL)
        moved = {n: (Path(tmp) / n).read_text("utf-8") for n in NAMES}
        wrong = check(moved, Path(tmp), source)
        urls = re.findall(r"https?://[^\s\"]+\.(?:exe|zip)", "".join(moved.values()))
        # setup, the zip in winget and in Scoop, and Scoop's autoupdate.
        if wrong or len(urls) != 4 or not all(u.startswith("https://mirror.example/o/orvane-")
                                              for u in urls):
            print("with another download address: %s %s" % (wrong, urls))
            return 1
    print("and with another download address")
    return 0


if __name__ == "__main__":
    sys.exit(main())
