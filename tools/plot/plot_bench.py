"""Draws the charts of docs/performance.md from bufkit_bench's JSON output.

Benchmarks are picked by name, so the charts follow the benchmark program as it changes:
  md5.svg      Md5_ReadBuffer/<bytes> against Md5_OpenSslEvp/<bytes>
  hex.svg      Hex_Encode/<kernel>/<bytes> and Hex_Decode/<kernel>/<bytes>
  calls.svg    BM_TypedCall/<name>'s counters ns and reference_ns (its paired bursts), or in
               older runs BM_TypedCall/<name> against BM_TypedCallReference/<name>, and an
               empty call (BM_EmptyCall, or Call_TrivialExport); Call_* where those are absent
  append.svg   BM_Append/<bytes> against BM_AppendReference/<bytes>
  wasm.svg     Node_<what>/<engine>/<bytes> of bench/wasm_bench.mjs: the wasm modules and
               the native library, called from Node.js, against Node's own hex and MD5
A chart whose benchmarks are missing from the run says so instead of plotting.
Usage: plot_bench.py results.json [more results.json ...] output_directory
"""
import json
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def load(path):
    """Median (or only) run of each benchmark: name -> record."""
    with open(path) as f:
        data = json.load(f)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") != "median":
                continue
            name = b["run_name"]
        else:
            name = b.get("run_name", b["name"])
            if name in runs:  # repetitions without aggregates: keep the first
                continue
        runs[name.removesuffix("/manual_time")] = b  # the paired typed calls time bursts
    return data.get("context", {}), runs


def save(fig, path):
    fig.savefig(path, metadata={"Date": None})  # no date: the same run gives the same file


def ns(record):
    if "ns" in record:  # a paired benchmark's own median per call
        return record["ns"]
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[record.get("time_unit", "ns")]
    per = record["cpu_time"] * scale  # the host's thread's time, as the rates are
    calls = record.get("calls_per_iteration")
    return per / calls if calls else per


def gbps(record):
    return record["bytes_per_second"] / 1e9


def by_size(runs, pattern):
    """{size: record} for names matching pattern, whose last group is the size."""
    found = {}
    for name, record in runs.items():
        m = re.fullmatch(pattern, name)
        if m and "bytes_per_second" in record:
            found[int(m.group(m.lastindex))] = record
    return dict(sorted(found.items()))


def size_label(size):
    for unit, factor in (("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= factor and size % factor == 0:
            return f"{size // factor} {unit}"
    return f"{size} B"


def missing(ax, what):
    ax.text(0.5, 0.5, f"no {what} benchmarks in this run", ha="center", va="center",
            transform=ax.transAxes)
    ax.set_xticks([])
    ax.set_yticks([])


def throughput_lines(ax, series, title):
    sizes = sorted({s for points in series.values() for s in points})
    if not sizes:
        missing(ax, title)
        return
    for label, points in series.items():
        if points:
            xs = list(points)
            ax.plot(xs, [gbps(points[x]) for x in xs], marker="o", label=label)
    ax.set_xscale("log", base=2)
    ax.set_xticks(sizes)
    ax.set_xticklabels([size_label(s) for s in sizes], rotation=45, ha="right")
    ax.set_ylim(bottom=0)
    ax.set_ylabel("GB/s of input")
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    ax.legend()


def md5_chart(runs, out):
    fig, ax = plt.subplots(figsize=(8, 4.5))
    throughput_lines(ax, {
        "bufkit: md5_begin, md5_readbuffer, md5_end, md5_result": by_size(runs, r"Md5_ReadBuffer/(\d+)"),
        "OpenSSL EVP: DigestInit, DigestUpdate, DigestFinal": by_size(runs, r"Md5_OpenSslEvp/(\d+)"),
    }, "MD5, one whole digest per call sequence")
    fig.tight_layout()
    save(fig, f"{out}/md5.svg")


def hex_chart(runs, out):
    fig, axes = plt.subplots(1, 2, figsize=(12, 4.5))
    for ax, direction in zip(axes, ("Encode", "Decode")):
        kernels = sorted({m.group(1) for n in runs
                          if (m := re.fullmatch(rf"Hex_{direction}/(\w+)/\d+", n))})
        labels = {"table": "table coder (portable)", "sse2": "SSE2 (before AVX2)",
                  "avx2": "AVX2, cached stores", "avx512bw": "AVX-512 BW, cached stores",
                  "avx512vbmi": "AVX-512 VBMI, cached stores",
                  "chosen": "library's pick and store rule"}
        throughput_lines(ax, {labels.get(k, k): by_size(runs, rf"Hex_{direction}/{k}/(\d+)")
                              for k in kernels}, f"hex {direction.lower()}")
    fig.tight_layout()
    save(fig, f"{out}/hex.svg")


def calls_chart(runs, out):
    typed = {n.split("/", 1)[1]: r for n, r in runs.items() if n.startswith("BM_TypedCall/")}
    floor = {n.split("/", 1)[1]: r for n, r in runs.items()
             if n.startswith("BM_TypedCallReference/")}
    floor.update({n: {"ns": r["reference_ns"]} for n, r in typed.items() if "reference_ns" in r})
    empty = [runs[n] for n in ("BM_EmptyCall", "Call_TrivialExport") if n in runs]
    if not typed:  # the older benchmark names
        typed = {n[len("Call_"):]: r for n, r in runs.items()
                 if n.startswith("Call_") and "Trivial" not in n}
    fig, ax = plt.subplots(figsize=(9, 4.5))
    if not typed:
        missing(ax, "typed call")
    else:
        names = sorted(typed)
        xs = range(len(names))
        width = 0.38
        ax.bar([x - width / 2 for x in xs], [ns(typed[n]) for n in names], width, label="bufkit")
        if floor:
            ax.bar([x + width / 2 for x in xs], [ns(floor[n]) if n in floor else 0 for n in names],
                   width, label="positioned write/read floor")
        if empty:
            ax.axhline(ns(empty[0]), color="gray", linestyle="--",
                       label=f"empty call ({empty[0]['run_name']})")
        ax.set_xticks(list(xs))
        ax.set_xticklabels(names, rotation=30, ha="right")
        ax.set_ylabel("ns per call")
        ax.legend()
    ax.set_title("typed calls")
    fig.tight_layout()
    save(fig, f"{out}/calls.svg")


def append_chart(runs, out):
    def series(prefix):
        found = {}
        for name, record in runs.items():
            m = re.fullmatch(rf"{prefix}/(\d+)", name)
            if m:
                found[int(m.group(1))] = record
        return dict(sorted(found.items()))
    ours, reference = series("BM_Append"), series("BM_AppendReference")
    fig, ax = plt.subplots(figsize=(8, 4.5))
    if not ours:
        missing(ax, "append")
    else:
        for label, points in (("bufkit append", ours), ("growable array push", reference)):
            if points:
                xs = list(points)
                per = [ns(points[x]) / x for x in xs]
                ax.plot(xs, per, marker="o", label=label)
        ax.set_xscale("log", base=2)
        ax.set_xticks(list(ours))
        ax.set_xticklabels([size_label(x) for x in ours])
        ax.set_ylim(bottom=0)
        ax.set_xlabel("bytes appended")
        ax.set_ylabel("ns per byte")
        ax.grid(True, alpha=0.3)
        ax.legend()
    ax.set_title("appending bytes")
    fig.tight_layout()
    save(fig, f"{out}/append.svg")


def wasm_chart(runs, out):
    whats = (("Node_Md5", 67108864, "MD5, 64 MiB"), ("Node_HexEncode", 65536, "hex encode, 64 KiB"),
             ("Node_HexEncode", 16777216, "hex encode, 16 MiB"),
             ("Node_HexDecode", 65536, "hex decode, 64 KiB"),
             ("Node_HexDecode", 16777216, "hex decode, 16 MiB"))
    engines = (("wasm-baseline", "wasm"), ("wasm-simd128", "wasm with SIMD128"),
               ("native", "native library (koffi)"))
    found = {}
    for name, record in runs.items():
        m = re.fullmatch(r"(Node_\w+)/([\w-]+)/(\d+)", name)
        if m:
            found[(m.group(1), int(m.group(3)), m.group(2))] = record
    fig, ax = plt.subplots(figsize=(9, 4.5))
    if not found:
        missing(ax, "Node.js")
    else:
        width = 0.8 / len(engines)
        for k, (engine, label) in enumerate(engines):
            xs, ratios = [], []
            for i, (what, size, _) in enumerate(whats):
                node, record = found.get((what, size, "node")), found.get((what, size, engine))
                if node and record:
                    xs.append(i + (k - 1) * width)
                    ratios.append(record["real_time"] / node["real_time"])
            bars = ax.bar(xs, ratios, width, label=label)
            ax.bar_label(bars, labels=[f"{r:.2f}x" for r in ratios], fontsize=8)
        ax.set_xticks(range(len(whats)))
        ax.set_xticklabels([title for _, _, title in whats], fontsize=8)
        ax.axhline(1.0, color="gray", linewidth=0.8)
        ax.set_ylabel("time, relative to Node's own (Buffer hex, crypto)")
        ax.grid(True, axis="y", alpha=0.3)
        ax.legend()
    ax.set_title("bufkit from Node.js against Node's own hex and MD5 (lower is faster)")
    fig.tight_layout()
    save(fig, f"{out}/wasm.svg")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    context, runs = load(sys.argv[1])
    for more in sys.argv[2:-1]:
        runs.update(load(more)[1])
    out = sys.argv[-1]
    plt.rcParams["svg.hashsalt"] = "bufkit"  # the same input gives the same file
    for chart in (md5_chart, hex_chart, calls_chart, append_chart, wasm_chart):
        chart(runs, out)
    print(f"charts in {out} from {len(runs)} benchmarks "
          f"({context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz)")


if __name__ == "__main__":
    main()
