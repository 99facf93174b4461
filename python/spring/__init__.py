"""Shots of the spring plug-in, run by the host inside Python.

    import spring
    shot = spring.Shot(settings={"bounce": 0.8})
    bake = shot.bake()                      # numpy arrays, as `springhost render --trace` writes
    height = bake.model_positions[:, 12, 1]  # the centre particle's height, frame by frame

A shot runs in this process: the host's errors come as ValueError (bad input, with the line
springhost prints) or RuntimeError (a plug-in that fails), Ctrl-C as KeyboardInterrupt between
frames, and a crash inside the plug-in ends the process with the host's error line.
"""

from collections.abc import Iterable
from numbers import Real

from ._spring import Bake, Event, Frame, Shot, _wedge_cells, _wedge_render

__all__ = ["Bake", "Cell", "Event", "Frame", "Shot", "wedge"]

# What directs a shot (Shot's keywords), apart from a render's picture options.
_DIRECTING = ("goal", "weights", "pins", "colliders")


class Cell:
    """One cell of a wedge: its values and the settings that give them."""

    def __init__(self, number, values, settings, shot_arguments):
        self.number = number  # from 1; the last varied control changes fastest
        self.values = values  # each varied control's label as registered -> its value here
        self.settings = settings  # the shot's settings with this cell's values after them
        self.shot_arguments = shot_arguments  # plugin, fps, frames, keys

    def __repr__(self):
        return f"<spring.Cell {self.number}: {self.label}>"

    @property
    def label(self):
        """'bounce=0.2', a control a part, as a wedge's grid labels its cells."""
        return ", ".join(f"{label}={value!r}" for label, value in self.values.items())

    def shot(self):
        """The cell's shot."""
        return Shot(settings=self.settings, **self.shot_arguments)

    def bake(self):
        """The cell's shot, baked."""
        return self.shot().bake()


def _vary_text(key, values):
    # As --vary takes it: a list, or a range FROM:TO:COUNT given as text.
    if isinstance(key, bool) or not isinstance(key, (str, int)):
        raise TypeError(f"vary: expected a control's label or index as a key, not {type(key).__name__}")
    if isinstance(values, str):
        return f"{key}={values}"
    expected = f"vary[{key!r}]: expected a list of numbers or text such as '0.1:1:4', not"
    if not isinstance(values, Iterable) or isinstance(values, (bytes, dict)):
        raise TypeError(f"{expected} {type(values).__name__}")
    texts = []
    for value in values:
        if isinstance(value, bool) or not isinstance(value, Real):
            raise TypeError(f"{expected} a list holding {type(value).__name__}")
        texts.append(repr(float(value)))
    return f"{key}=" + ",".join(texts)


def wedge(vary, plugin=None, fps=60, frames=300, settings=None, keys=None, out=None, manifest=None, cell_out=None,
          jobs=None, springhost=None, **keywords):
    """The cells of a wedge, as `springhost wedge --vary` plans them; rendered, with out,
    manifest or cell_out, as it renders them.

    vary maps a control's label (or index) to its values: a list of numbers, or text as
    --vary takes it ("0.1:0.9:5", five values from 0.1 to 0.9). Every combination is a cell;
    the first control changes slowest; the host's parameters ("goal stiffness") vary the same
    way, and goal, weights, pins and colliders go to every cell as to Shot. A sweep is then a
    list comprehension:

        bakes = [cell.bake() for cell in spring.wedge(vary={"bounce": [0.2, 0.4, 0.6]})]

    With out (a path or a list: the grid, .mp4 or .gif, and its contact sheet, .png),
    manifest (a CSV, a row a cell) or cell_out (a folder for every cell's own outputs) the
    cells are rendered first, as `springhost wedge` renders them, the same bytes: each a
    springhost process (the springhost beside the module, or the one springhost names), jobs
    at a time (by default all at once, up to 64). The other keywords are render()'s picture
    options (size, look, burn_in, camera, ...), every cell's. A cell that fails is a
    RuntimeError with springhost's line, once the rest are written.
    """
    if not isinstance(vary, dict):
        raise TypeError(f"vary: expected a dict of control label (or index) to values, not {type(vary).__name__}")
    varies = [_vary_text(k, v) for k, v in vary.items()]
    directing = {k: v for k, v in keywords.items() if k in _DIRECTING}
    picture = {k: v for k, v in keywords.items() if k not in _DIRECTING}
    renders = out is not None or manifest is not None or cell_out is not None
    if not renders and (picture or jobs is not None or springhost is not None):
        given = ", ".join(sorted(list(picture) + [n for n, v in (("jobs", jobs), ("springhost", springhost)) if v is not None]))
        raise TypeError(f"wedge(): {given}, given for a render of the wedge, which out, manifest or cell_out asks for")
    if renders and directing:
        # The cells are springhost's processes, and a goal given as an array has no words.
        raise ValueError(f"wedge(): {', '.join(sorted(directing))} cannot go to the cells springhost renders; "
                         "render each cell's shot instead (cell.shot().render(...))")
    base = Shot(plugin=plugin, fps=fps, frames=frames, settings=settings, keys=keys, **directing)
    try:
        labels, _, cells = _wedge_cells(base, varies)
        if renders:
            _wedge_render(base, varies, out, manifest, cell_out, jobs, springhost, **picture)
    finally:
        base.close()
    arguments = {"plugin": base.plugin, "fps": fps, "frames": frames, "keys": keys, **directing}
    result = []
    for number, values in enumerate(cells, start=1):
        cell_settings = dict(settings or {})
        for key, value in zip(vary.keys(), values):
            cell_settings.pop(key, None)  # after the shot's own settings, so that it wins
            cell_settings[key] = value
        result.append(Cell(number, dict(zip(labels, values)), cell_settings, arguments))
    return result
