#!/usr/bin/env python3
"""Writes the package managers' manifests for a release, from its files:

    manifests.py --version V --out DIR [--download-url URL]

- Pomvale.Orvane.yaml, Pomvale.Orvane.installer.yaml and
  Pomvale.Orvane.locale.en-US.yaml: winget's multi-file manifest (schema
  1.28.0) for orvane-V-setup.exe, and the zip as a portable package;
- orvane.json: a Scoop manifest for the zip, in the form of Scoop's Extras
  bucket.

The files are fetched from URL/<file name> (by default the maker's site).
The text depends on nothing but the version, the address and the files'
bytes, so every build of a release writes the same manifests.
"""
import argparse
import hashlib
import json
import sys
from pathlib import Path

DOWNLOAD_URL = "https://www.pomvale.com/download"
HOMEPAGE = "https://www.pomvale.com/orvane.php"
PUBLISHER = "Pomvale"
PUBLISHER_URL = "https://www.pomvale.com"
IDENTIFIER = "Pomvale.Orvane"
LICENSE = "MIT"
DESCRIPTION = "A small countdown timer that stays on top of the other windows."
SCHEMA = "1.28.0"
# The uninstall entry's key name, under HKCU\...\CurrentVersion\Uninstall.
PRODUCT_CODE = "Orvane"
# Setup's own exit codes (installer/orvane.nsi, docs/installer.md) as winget
# reports them; 1 and 2 are NSIS's own.
RETURN_CODES = [
    (1, "cancelledByUser"),
    (2, "contactSupport"),
    (10, "packageInUse"),
    (11, "fileInUse"),
    (12, "diskFull"),
    (13, "installInProgress"),
    (14, "invalidParameter"),
    (15, "alreadyInstalled"),
    (18, "invalidParameter"),
]


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest().upper()


def header(kind):
    return ("# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n\n"
            % (kind, SCHEMA))


def quoted(text):
    """A YAML scalar in double quotes (JSON's escapes are YAML's)."""
    return json.dumps(text, ensure_ascii=False)


def winget(version, setup, zipped, url):
    common = "PackageIdentifier: %s\nPackageVersion: %s\n" % (IDENTIFIER, quoted(version))
    version_manifest = header("version") + common + (
        "DefaultLocale: en-US\n"
        "ManifestType: version\n"
        "ManifestVersion: %s\n" % SCHEMA)
    codes = "".join("  - InstallerReturnCode: %d\n    ReturnResponse: %s\n" % c
                    for c in RETURN_CODES)
    installer_manifest = header("installer") + common + (
        "Installers:\n"
        "- Architecture: x86\n"
        "  InstallerType: nullsoft\n"
        "  Scope: user\n"
        "  InstallerUrl: %s\n"
        "  InstallerSha256: %s\n"
        # No InstallerSwitches: winget's own for nullsoft are setup's (/S
        # for both silent modes, /D=<path> for --location).
        "  InstallModes:\n"
        "  - interactive\n"
        "  - silent\n"
        "  - silentWithProgress\n"
        "  ExpectedReturnCodes:\n"
        "%s"
        "  UpgradeBehavior: install\n"
        "  ProductCode: %s\n"
        "  AppsAndFeaturesEntries:\n"
        "  - DisplayName: Orvane\n"
        "    Publisher: %s\n"
        "    DisplayVersion: %s\n"
        "    ProductCode: %s\n"
        "- Architecture: x86\n"
        "  InstallerType: zip\n"
        "  NestedInstallerType: portable\n"
        "  NestedInstallerFiles:\n"
        "  - RelativeFilePath: orvane.exe\n"
        "    PortableCommandAlias: orvane\n"
        "  InstallerUrl: %s\n"
        "  InstallerSha256: %s\n"
        "ManifestType: installer\n"
        "ManifestVersion: %s\n" % (
            quoted(url + "/" + setup.name), sha256(setup), codes, quoted(PRODUCT_CODE),
            PUBLISHER, quoted(version), quoted(PRODUCT_CODE),
            quoted(url + "/" + zipped.name), sha256(zipped), SCHEMA))
    locale_manifest = header("defaultLocale") + common + (
        "PackageLocale: en-US\n"
        "Publisher: %s\n"
        "PublisherUrl: %s\n"
        "PackageName: Orvane\n"
        "PackageUrl: %s\n"
        "License: %s\n"
        "ShortDescription: %s\n"
        "ManifestType: defaultLocale\n"
        "ManifestVersion: %s\n" % (PUBLISHER, quoted(PUBLISHER_URL), quoted(HOMEPAGE), LICENSE,
                                    quoted(DESCRIPTION), SCHEMA))
    return {
        IDENTIFIER + ".yaml": version_manifest,
        IDENTIFIER + ".installer.yaml": installer_manifest,
        IDENTIFIER + ".locale.en-US.yaml": locale_manifest,
    }


def scoop(version, zipped, url):
    manifest = {
        "version": version,
        "description": DESCRIPTION,
        "homepage": HOMEPAGE,
        "license": LICENSE,
        "url": url + "/" + zipped.name,
        "hash": sha256(zipped).lower(),
        # Scoop makes a folder of a persisted name that exists nowhere yet:
        # an empty file instead, which the alarm passes over for its own
        # tone until the user puts a sound there.
        "pre_install": 'if (!(Test-Path "$persist_dir\\reminder.wav")) '
                       '{ New-Item "$dir\\reminder.wav" -ItemType File | Out-Null }',
        "shortcuts": [["orvane.exe", "Orvane"]],
        "persist": "reminder.wav",
        # A new release is found on the download page by its zip's name, and
        # its hash in the release's SHA256SUMS beside it.
        "checkver": {"url": url + "/", "regex": r"orvane-([\d.]+)-win32\.zip"},
        "autoupdate": {"url": url + "/orvane-$version-win32.zip",
                       "hash": {"url": "$baseurl/SHA256SUMS"}},
    }
    return {"orvane.json": json.dumps(manifest, indent=4, ensure_ascii=False) + "\n"}


def write(out, version, url=DOWNLOAD_URL):
    """Writes the manifests into `out`, beside the release files; returns
    their paths."""
    url = url.rstrip("/")
    setup = out / ("orvane-%s-setup.exe" % version)
    zipped = out / ("orvane-%s-win32.zip" % version)
    texts = dict(winget(version, setup, zipped, url))
    texts.update(scoop(version, zipped, url))
    paths = []
    for name, text in sorted(texts.items()):
        (out / name).write_bytes(text.encode("utf-8"))
        paths.append(out / name)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--download-url", default=DOWNLOAD_URL)
    args = parser.parse_args()
    for path in write(args.out, args.version, args.download_url):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
