#!/usr/bin/env python3
"""Writes the dye list and the dye spectrum files of the spectrum graph.

Usage: make_dye_curves.py <Graph folder>

The spectra are modelled from each dye's published excitation and emission
maxima: a main band with an asymmetric Gaussian profile (excitation falling
off more slowly towards the blue, emission towards the red), a vibronic
shoulder and, where the dye has one, a second band. Values are percent of
each curve's maximum; propidium iodide gives its absorption as absorbance.
"""
import math
import os
import sys

# category, letter, name, ex peak, em peak, options
DYES = [
    ("Clontech", "A", "AcGFP1", 475, 505, {}),
    ("Clontech", "A", "AmCyan", 458, 489, {}),
    ("Clontech", "A", "AsRed2", 576, 592, {}),
    ("Clontech", "D", "DsRed2", 563, 582, {"ex_sh": (-32, 0.45)}),
    ("Clontech", "E", "EBFP", 380, 440, {"ex_w": (26, 12), "em_w": (16, 34)}),
    ("Clontech", "E", "ECFP", 434, 477, {"ex_sh": (18, 0.9), "em_sh": (28, 0.75)}),
    ("Clontech", "E", "EGFP", 488, 507, {"ex_sh": (-93, 0.12)}),
    ("Clontech", "E", "EYFP", 513, 527, {}),
    ("Clontech", "H", "HcRed1", 588, 618, {"em_w": (16, 34)}),
    ("Clontech", "Z", "ZsGreen", 493, 505, {}),
    ("Clontech", "Z", "ZsYellow", 529, 539, {}),
    ("Molecular Probes", "7", "7-Aminoactinomycin D-DNA", 546, 647, {"ex_w": (36, 26), "em_w": (26, 40)}),
    ("Molecular Probes", "A", "Acridine orange-DNA", 500, 526, {"ex_w": (26, 14)}),
    ("Molecular Probes", "A", "Alexa Fluor 488 goat anti-mouse IgG antibody_pH 8.0", 495, 519, {}),
    ("Molecular Probes", "A", "Alexa Fluor 488 hydrazide_water", 493, 516, {}),
    ("Molecular Probes", "A", "Alexa Fluor 546 goat anti-mouse IgG antibody_pH 7.2", 556, 573, {}),
    ("Molecular Probes", "A", "Alexa Fluor 568 goat anti&#150 mouse IgG antibody-pH 7.2", 578, 603, {}),
    ("Molecular Probes", "A", "Alexa Fluor 594 goat anti&#150 mouse IgG antibody-pH 7.2", 590, 617, {}),
    ("Molecular Probes", "A", "Allophycocyanin-pH 7.5", 650, 660, {"ex_sh": (-30, 0.6), "em_w": (10, 22)}),
    ("Molecular Probes", "B", "BCECF_ph5.5", 482, 520, {"ex_sh": (-43, 0.55), "ex_scale": 0.5}),
    ("Molecular Probes", "B", "BCECF_ph9.0", 503, 528, {}),
    ("Molecular Probes", "B", "BODIPY FL goat anti-mouse IgG antibody_ph 7.2", 505, 513, {"ex_w": (14, 8), "em_w": (8, 20)}),
    ("Molecular Probes", "B", "BODIPY FL_MeOH", 502, 510, {"ex_w": (13, 8), "em_w": (8, 18)}),
    ("Molecular Probes", "C", "Calcein red-orange-pH 7.5", 577, 590, {}),
    ("Molecular Probes", "C", "Calcein-pH 9.0", 494, 517, {}),
    ("Molecular Probes", "C", "Calcium Green-1-Ca{2+}", 506, 531, {}),
    ("Molecular Probes", "D", "DAPI-DNA", 358, 461, {"ex_w": (24, 20), "em_w": (26, 46)}),
    ("Molecular Probes", "D", "DiI-lipid", 549, 565, {}),
    ("Molecular Probes", "D", "DiO-lipid", 484, 501, {}),
    ("Molecular Probes", "E", "Ethidium bromide-DNA", 518, 605, {"ex_w": (34, 26), "em_w": (24, 40), "uv": (300, 1.7, 16)}),
    ("Molecular Probes", "E", "Ethidium homodimer-1-DNA", 528, 617, {"ex_w": (34, 26), "em_w": (24, 40), "uv": (305, 1.5, 16)}),
    ("Molecular Probes", "F", "FITC goat anti&#150 mouse IgG-pH 8.0", 494, 518, {}),
    ("Molecular Probes", "F", "Fluo-3-Ca{2+}", 506, 526, {}),
    ("Molecular Probes", "F", "Fluo-4-Ca", 494, 516, {}),
    ("Molecular Probes", "F", "Fura-2_Ca{2+}-free", 363, 512, {"ex_w": (26, 22), "em_w": (30, 44)}),
    ("Molecular Probes", "F", "Fura-2_Ca{2+}-saturated", 335, 505, {"ex_w": (22, 20), "em_w": (30, 44)}),
    ("Molecular Probes", "H", "Hoechst 33258-DNA", 352, 461, {"ex_w": (24, 20), "em_w": (26, 46)}),
    ("Molecular Probes", "J", "JC-1-pH 8.2", 514, 529, {"ex_sh": (71, 0.45), "em_sh": (61, 0.7)}),
    ("Molecular Probes", "L", "Lucifer yellow CH-H{2}O", 428, 536, {"ex_w": (30, 24), "em_w": (28, 42)}),
    ("Molecular Probes", "N", "Nile red-lipid", 552, 636, {"ex_w": (40, 30), "em_w": (28, 40)}),
    ("Molecular Probes", "O", "Oregon Green 488 goat anti&#150 mouse IgG antibody-pH 8.0", 496, 524, {}),
    ("Molecular Probes", "P", "Propidium iodide-DNA", 535, 617, {"ex_w": (36, 26), "em_w": (24, 40), "absorbance": 0.52}),
    ("Molecular Probes", "R", "Rhodamine 123-MeOH", 507, 529, {}),
    ("Molecular Probes", "R", "Rhodamine phalloidin_pH 7.0", 540, 565, {}),
    ("Molecular Probes", "S", "SYTOX Green_DNA", 504, 523, {}),
    ("Molecular Probes", "T", "Texas Red-X goat anti&#150 mouse IgG antibody-pH 7.2", 595, 615, {}),
]


def band(x, peak, left, right):
    w = left if x < peak else right
    return math.exp(-0.5 * ((x - peak) / w) ** 2)


def excitation(x, ex, o):
    left, right = o.get("ex_w", (22, 12))
    shift, amp = o.get("ex_sh", (-30, 0.32))
    v = band(x, ex, left, right) + amp * band(x, ex + shift, 18, 18)
    if "uv" in o:
        at, uv_amp, width = o["uv"]
        v += uv_amp * band(x, at, width, width)
    return v


def emission(x, em, o):
    left, right = o.get("em_w", (11, 26))
    shift, amp = o.get("em_sh", (30, 0.3))
    return band(x, em, left, right) + amp * band(x, em + shift, 22, 26)


def peak_shift(fn, peak):
    """How far the composite curve's maximum lies from the published one."""
    grid = [peak - 40 + i * 0.25 for i in range(321)]
    return max(grid, key=fn) - peak


def series(fn, start, stop, step):
    xs = [x for x in range(start, stop + 1, step)]
    ys = [fn(x) for x in xs]
    top = max(ys)
    return xs, [y / top for y in ys]


def file_name(name):
    return name.replace("&#150", "--150") + ".txt"


def write_dye(root, category, name, ex, em, o):
    ex_left, ex_right = o.get("ex_w", (22, 12))
    em_left, em_right = o.get("em_w", (11, 26))
    ex_start = max(300, ex - 6 * ex_left - 40)
    ex_stop = min(900, max(em + 10, ex + 5 * ex_right + max(0, o.get("ex_sh", (0, 0))[0])))
    em_start = max(300, em - 5 * em_left)
    em_stop = min(900, em + 6 * em_right + 40)
    # The shoulders pull a maximum sideways: the curves are moved back so
    # that each maximum lies at the published wavelength.
    ex_fn = lambda x: excitation(x, ex, o)
    em_fn = lambda x: emission(x, em, o)
    ex_d, em_d = peak_shift(ex_fn, ex), peak_shift(em_fn, em)
    ex_x, ex_y = series(lambda x: ex_fn(x + ex_d), ex_start, ex_stop, 1)
    em_x, em_y = series(lambda x: em_fn(x + em_d), em_start, em_stop, 1)
    # Values of the excitation curve scaled down where the dye absorbs less
    # than at its emission maximum's partner (BCECF's acid form).
    scale = o.get("ex_scale", 1.0)
    absorbance = o.get("absorbance")
    lines = ["wl,abs,wl,em" if absorbance or category == "Molecular Probes" else "wl,ex,wl,em"]
    for i in range(max(len(ex_x), len(em_x))):
        a = b = ""
        if i < len(ex_x):
            value = ex_y[i] * (absorbance if absorbance else 100.0 * scale)
            a = "%d.0,%s" % (ex_x[i], ("%.4f" % value) if absorbance else ("%.2f" % value))
        else:
            a = ","
        if i < len(em_x):
            b = "%d.0,%.2f" % (em_x[i], em_y[i] * 100.0)
        else:
            b = ","
        lines.append(a + "," + b)
    folder = os.path.join(root, category)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, file_name(name)), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    root = sys.argv[1]
    combo = []
    for category, letter, name, ex, em, o in DYES:
        write_dye(root, category, name, ex, em, o)
        combo.append(",".join([category, letter, name, category, file_name(name)]))
    with open(os.path.join(root, "GraphCombo.txt"), "w", newline="", encoding="utf-8") as f:
        f.write("\r\n".join(combo) + "\r\n")


if __name__ == "__main__":
    main()
