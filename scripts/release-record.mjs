#!/usr/bin/env node
// Writes the release record the download card reads (/downloads/latest.json): the
// Windows installer's version, path, size and SHA-256 at the top level, and the same
// for the Debian package under "linux" (readers of the top level ignore it).
//
//   node scripts/release-record.mjs VERSION WINDOWS_INSTALLER DEBIAN_PACKAGE OUTPUT
import { createHash } from "node:crypto";
import { createReadStream, renameSync, statSync, writeFileSync } from "node:fs";
import { basename } from "node:path";

const [version, installer, debianPackage, output] = process.argv.slice(2);
if (!version || !installer || !debianPackage || !output) {
  console.error("usage: release-record.mjs VERSION WINDOWS_INSTALLER DEBIAN_PACKAGE OUTPUT");
  process.exit(2);
}

async function entry(file) {
  const hash = createHash("sha256");
  for await (const chunk of createReadStream(file)) hash.update(chunk);
  return { version, path: `/downloads/${basename(file)}`, bytes: statSync(file).size, sha256: hash.digest("hex") };
}

const record = { ...(await entry(installer)), linux: await entry(debianPackage) };
// Written beside and renamed, so a server never reads half a record.
writeFileSync(`${output}.tmp`, `${JSON.stringify(record, null, 2)}\n`);
renameSync(`${output}.tmp`, output);
console.log(`release: ${output}: ${record.path} ${record.bytes} bytes, ${record.linux.path} ${record.linux.bytes} bytes`);
