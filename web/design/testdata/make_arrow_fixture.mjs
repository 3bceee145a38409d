// Writes table.arrow with the apache-arrow npm package: run from a folder where it is installed,
// `node make_arrow_fixture.mjs OUT`. The theme's own reader is tested against this file.
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";

const require = createRequire(join(process.cwd(), "x.js"));
const arrow = require("apache-arrow");

// Two record batches, with nulls, plain (not dictionary) strings and 64-bit integers.
const batch = (names, counts, scores, bigs, flags) =>
  arrow.makeTable({
    name: arrow.vectorFromArray(names, new arrow.Utf8()),
    count: arrow.vectorFromArray(counts, new arrow.Int32()),
    score: arrow.vectorFromArray(scores, new arrow.Float64()),
    big: arrow.vectorFromArray(bigs, new arrow.Int64()),
    flag: arrow.vectorFromArray(flags, new arrow.Bool()),
  });
const table = batch(["alpha", "beta", null], [3, -1, null], [0.5, 1e-3, -2.25],
  [1n, -2n, 9007199254740993n], [true, false, null])
  .concat(batch(["δέλτα"], [2147483647], [null], [0n], [true]));
writeFileSync(process.argv[2], arrow.tableToIPC(table, "file"));
