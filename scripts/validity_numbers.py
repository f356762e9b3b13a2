"""The numbers of the validity scripts' tables: reading a cell, a median that
passes over the undefined ones, and printing one."""

import statistics


def number(text):
    return None if text in ("NA", "", None) else float(text)


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def show(v, digits=3):
    return "NA" if v is None else "%.*f" % (digits, v)
