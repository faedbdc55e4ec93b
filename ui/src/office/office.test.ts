import { describe, expect, it } from "vitest";
import type { PanelTask } from "../conductor/rail-model";
import { shade } from "./palette";
import { pictureName } from "./picture/OfficePicture";
import { DOOR, deskSeat, reviewSpot, route, routeLength, type Point } from "./picture/geometry";
import { bubbleAnchor } from "./picture/loop";
import { WALK_SPEED, membersOf, placeOf, poseOf, stepBody, syncBodies, type Body } from "./picture/motion";
import {
  DEPARTURE_MS,
  EMPTY_MEMORY,
  baseActivity,
  buildScene,
  departNow,
  officeTerminals,
  refineActivity,
  type Actor,
  type OfficeMemory,
  type OfficeTerminal,
} from "./scene";
import { staffLocation } from "./texts";

const maestro = (status = "running"): OfficeTerminal => ({ id: "m", name: "maestro", role: "orchestrator", status, workstationId: "ws" });
const sub = (id: string, status = "running"): OfficeTerminal => ({ id, name: `sub-${id}`, role: "subagent", status, workstationId: "ws" });

/** Builds scenes one after another, like the office does as terminals change. */
function office(start = 0) {
  let memory: OfficeMemory = EMPTY_MEMORY;
  let now = start;
  let departed: Actor[] = [];
  return {
    build(terminals: OfficeTerminal[], tasks: PanelTask[] = [], at?: number) {
      if (at !== undefined) now = at;
      const built = buildScene(memory, { terminals, tasks, now });
      memory = built.memory;
      departed = built.departed;
      return { ...built.memory.scene, departed, nextDepartureAt: built.nextDepartureAt };
    },
    leftAtDoor(terminalId: string) {
      memory = departNow(memory, terminalId) ?? memory;
    },
    get memory() {
      return memory;
    },
  };
}
const staffBy = (scene: { staff: Actor[] }, id: string) => scene.staff.find((a) => a.terminalId === id);

describe("activities from terminal states", () => {
  it.each([
    ["starting", undefined, "arriving"],
    ["running", undefined, "working"],
    ["running", "working", "working"],
    ["running", "delivering", "reworking"],
    ["running", "awaiting-review", "reworking"],
    ["running", "reworking", "reworking"],
    ["idle", "working", "delivering"],
    ["idle", "arriving", "delivering"],
    ["idle", "reworking", "delivering"],
    ["idle", "delivering", "awaiting-review"],
    ["idle", undefined, "awaiting-review"],
    ["standby", "working", "leaving"],
    ["closing", "working", "leaving"],
    ["exited", "awaiting-review", "leaving"],
  ] as const)("%s after %s is %s", (status, previous, activity) => {
    expect(refineActivity(baseActivity(status), previous)).toBe(activity);
  });

  it("takes only the view's workstation's terminals, in order, and skips what is not a terminal", () => {
    const all = [sub("a"), { id: "x", status: "running", workstationId: "other" }, "noise", { name: "no id" }, maestro()];
    expect(officeTerminals(all, "ws").map((t) => t.id)).toEqual(["a", "m"]);
  });
});

describe("the scene", () => {
  it("puts a lone maestro to sleep with an empty hall", () => {
    const scene = office().build([maestro()]);
    expect(scene.boss).toMatchObject({ activity: "sleeping", speech: "zzZZzz", deskIndex: 0 });
    expect(scene.staff).toEqual([]);
  });

  it("follows a subagent through its life, and wakes the Boss while it works", () => {
    const o = office();
    let scene = o.build([maestro(), sub("a", "starting")]);
    expect(staffBy(scene, "a")).toMatchObject({ activity: "arriving", deskIndex: 0 });
    expect(staffLocation("arriving", 0)).toBe("entrando na sala");
    expect(scene.boss?.activity).toBe("working");
    expect(scene.boss?.speech).toBe("Quem precisa de mim agora?");

    scene = o.build([maestro(), sub("a")]);
    expect(staffBy(scene, "a")).toMatchObject({ activity: "working", speech: "Isso é race condition, não flake." });
    scene = o.build([maestro(), sub("a", "idle")]);
    expect(staffBy(scene, "a")?.activity).toBe("delivering");
    expect(staffLocation("delivering", 0)).toBe("a caminho da sala do Boss");
    // The Boss stays awake while someone waits for the review.
    expect(scene.boss?.activity).toBe("working");
    scene = o.build([maestro(), sub("a", "idle")]);
    expect(staffBy(scene, "a")?.activity).toBe("awaiting-review");
    scene = o.build([maestro(), sub("a")]);
    expect(staffBy(scene, "a")?.activity).toBe("reworking");
    expect(staffLocation("reworking", 0)).toBe("voltando para a mesa 1");
    expect(staffLocation("reworking", 12)).toBe("voltando ao trabalho");
  });

  it("gives the thirteenth subagent no desk and has it work standing", () => {
    const team = Array.from({ length: 13 }, (_, i) => sub(`s${i}`));
    const scene = office().build([maestro(), ...team]);
    expect(scene.staff.map((a) => a.deskIndex)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]);
    expect(scene.staff[12]?.speech).toBe("Sem mesa livre. Trabalhando em pé.");
    expect(membersOf(scene)).toHaveLength(13);
    expect(pictureName(scene)).toBe("Escritório virtual: o maestro maestro na sala dele e 13 pessoas no salão.");
  });

  it("speaks the panel's task while working and its report while delivering", () => {
    const tasks: PanelTask[] = [
      { panelId: "p1", terminalId: "a", panelName: "x", task: { line: "Migrando o schema", full: "…" }, report: { line: "Schema migrado", full: "…" } },
      { panelId: "p2", terminalId: null, panelName: "sub-b", task: null, report: null },
    ];
    const o = office();
    let scene = o.build([maestro(), sub("a"), sub("b")], tasks);
    expect(staffBy(scene, "a")?.speech).toBe("Migrando o schema");
    expect(staffBy(scene, "b")?.speech).toBe("terraform plan limpo. Podem respirar.");
    scene = o.build([maestro(), sub("a", "idle"), sub("b", "idle")], tasks);
    expect(staffBy(scene, "a")?.speech).toBe("Schema migrado");
    // A canned phrase picked by the character's identifier.
    expect(staffBy(scene, "b")?.speech).toMatch(/^(Terminei|Saiu|Fechei)/);
  });

  it("keeps desks stable as subagents come and go", () => {
    const o = office();
    o.build([maestro(), sub("a"), sub("b")], [], 0);
    // a leaves: it keeps desk 0 on its way out, so the newcomer c takes desk 2.
    let scene = o.build([maestro(), sub("a", "standby"), sub("b"), sub("c", "starting")], [], 1_000);
    expect(scene.staff.map((s) => [s.terminalId, s.deskIndex, s.activity])).toEqual([
      ["a", 0, "leaving"],
      ["b", 1, "working"],
      ["c", 2, "arriving"],
    ]);
    o.leftAtDoor("a");
    scene = o.build([maestro(), sub("a", "standby"), sub("b"), sub("c"), sub("d")], [], 2_000);
    expect(scene.staff.map((s) => [s.terminalId, s.deskIndex])).toEqual([
      ["b", 1],
      ["c", 2],
      ["d", 0],
    ]);
    // Right after the departure it still has its desk's character; from the next scene on it has none.
    expect(scene.departed).toEqual([expect.objectContaining({ terminalId: "a", deskIndex: 0, activity: "leaving" })]);
    scene = o.build([maestro(), sub("a", "standby"), sub("b"), sub("c"), sub("d")], [], 3_000);
    expect(scene.departed[0]?.deskIndex).toBe(-1);
    // Resumed after departing, it comes back on the lowest free desk.
    scene = o.build([maestro(), sub("a"), sub("b"), sub("c"), sub("d")], [], 4_000);
    expect(staffBy(scene, "a")?.deskIndex).toBe(3);
    expect(scene.departed).toEqual([]);
  });

  it("lets a leaving subagent depart 12 s after it started leaving, unless it resumes first", () => {
    const o = office();
    o.build([maestro(), sub("a"), sub("b")], [], 0);
    let scene = o.build([maestro(), sub("a", "standby"), sub("b", "closing")], [], 1_000);
    expect(scene.nextDepartureAt).toBe(1_000 + DEPARTURE_MS);
    expect(staffBy(scene, "a")).toMatchObject({ activity: "leaving", speech: expect.any(String) });
    expect(staffLocation("leaving", 0)).toBe("saindo pela porta");
    // b resumes before departing and keeps its desk.
    scene = o.build([maestro(), sub("a", "standby"), sub("b")], [], 12_999);
    expect(staffBy(scene, "b")).toMatchObject({ deskIndex: 1, activity: "working" });
    expect(scene.departed).toEqual([]);
    scene = o.build([maestro(), sub("a", "standby"), sub("b")], [], 13_000);
    expect(staffBy(scene, "a")).toBeUndefined();
    expect(scene.departed.map((a) => a.terminalId)).toEqual(["a"]);
    expect(scene.nextDepartureAt).toBeNull();
  });

  it("keeps a vanished subagent as leaving until it departs, then forgets it", () => {
    const o = office();
    o.build([maestro(), sub("a"), sub("b")], [], 0);
    let scene = o.build([maestro(), sub("b")], [], 500);
    expect(staffBy(scene, "a")).toMatchObject({ activity: "leaving", deskIndex: 0 });
    expect(staffBy(scene, "b")?.deskIndex).toBe(1);
    o.leftAtDoor("a");
    scene = o.build([maestro(), sub("b")], [], 600);
    expect(scene.staff.map((s) => s.terminalId)).toEqual(["b"]);
    expect(scene.departed).toEqual([]);
    expect(o.memory.departedIds.size).toBe(0);
    expect(departNow(o.memory, "b")).toBeNull();
  });

  it("keeps the last scene when every terminal disappears at once", () => {
    const o = office();
    const before = o.build([maestro(), sub("a")]);
    const after = o.build([]);
    expect({ boss: after.boss, staff: after.staff }).toEqual({ boss: before.boss, staff: before.staff });
  });

  it("counts leaving staff among the people in the hall", () => {
    const o = office();
    o.build([sub("a"), sub("b")]);
    const scene = o.build([sub("b")]);
    expect(pictureName(scene)).toBe("Escritório virtual: 2 pessoas no salão.");
    expect(pictureName({ boss: null, staff: [] })).toBe("Escritório virtual: a sala está vazia.");
    expect(pictureName({ boss: null, staff: [scene.staff[0]!] })).toBe("Escritório virtual: 1 pessoa no salão.");
    expect(pictureName({ boss: scene.staff[0]!, staff: [] })).toBe("Escritório virtual: o maestro sub-b na sala dele e 0 pessoas no salão.");
  });
});

describe("the picture's routes and walking", () => {
  it("walks desk 0 to the door along the aisles in about 6 s", () => {
    const seat = deskSeat(0).position;
    const path = route(seat, { kind: "exit" });
    expect(path).toEqual([
      { x: 52, y: 40 },
      { x: 8, y: 40 },
      { x: 8, y: 224 },
      { x: 24, y: 236 },
    ]);
    expect(routeLength(seat, path) / WALK_SPEED).toBeCloseTo(6.0, 1);
  });

  it("has its longest walk to the door from review spot 5, which the departure time covers", () => {
    const starts: Point[] = [...Array.from({ length: 12 }, (_, d) => deskSeat(d).position), ...Array.from({ length: 6 }, (_, s) => reviewSpot(s))];
    const seconds = starts.map((start) => routeLength(start, route(start, { kind: "exit" })) / WALK_SPEED);
    const longest = Math.max(...seconds);
    expect(longest).toBeCloseTo(11.3, 1);
    expect(seconds.indexOf(longest)).toBe(12 + 5);
    expect(Math.ceil(longest + 0.5) * 1000).toBe(DEPARTURE_MS);
  });

  it.each([
    {
      name: "from the door to desk 7 (table B, top)",
      from: DOOR,
      place: { kind: "seat", seat: deskSeat(7).position } as const,
      path: [
        { x: 24, y: 224 },
        { x: 8, y: 224 },
        { x: 8, y: 134 },
        { x: 122, y: 134 },
        { x: 122, y: 158 },
      ],
    },
    {
      name: "from desk 4 (table A, bottom) to its review spot",
      from: deskSeat(4).position,
      place: { kind: "review", slot: 4 } as const,
      path: [
        { x: 122, y: 134 },
        { x: 270, y: 134 },
        { x: 270, y: 98 },
        { x: 292, y: 98 },
        { x: 364, y: 114 },
      ],
    },
    {
      name: "from a review spot back to desk 0, out through the Boss's door",
      from: reviewSpot(0),
      place: { kind: "seat", seat: deskSeat(0).position } as const,
      path: [
        { x: 292, y: 98 },
        { x: 270, y: 98 },
        { x: 270, y: 40 },
        { x: 52, y: 40 },
        { x: 52, y: 68 },
      ],
    },
    { name: "to where it already stands", from: deskSeat(3).position, place: { kind: "seat", seat: deskSeat(3).position } as const, path: [] },
  ])("routes $name", ({ from, place, path }) => {
    expect(route(from, place)).toEqual(path);
  });

  it("places seats, chairs and review spots as the room lays them out", () => {
    expect(deskSeat(0)).toMatchObject({ position: { x: 52, y: 68 }, facing: "down", chair: { x: 52, y: 63 } });
    expect(deskSeat(5)).toMatchObject({ position: { x: 192, y: 106 }, facing: "up", chair: { x: 192, y: 122 } });
    expect(deskSeat(6).position).toEqual({ x: 52, y: 158 });
    expect(deskSeat(11).position).toEqual({ x: 192, y: 196 });
    expect(reviewSpot(11)).toEqual({ x: 380, y: 114 });
  });

  function walker(activity: Actor["activity"] = "arriving") {
    const scene = { boss: null, staff: [{ terminalId: "a", name: "a", activity, speech: "", deskIndex: 0 }] };
    const [member] = membersOf(scene);
    const bodies = new Map<string, Body>();
    syncBodies(bodies, [member!], true);
    return { member: member!, body: bodies.get("a")!, bodies };
  }

  it("brings an arriving member in from the door and caps a frame's step at 120 ms", () => {
    const { member, body } = walker();
    expect([body.x, body.y]).toEqual([DOOR.x, DOOR.y]);
    stepBody(body, member, 1_000);
    // 46 px/s for at most 120 ms: 5.52 px toward (24, 224), straight up.
    expect(body.y).toBeCloseTo(236 - 5.52, 6);
    expect(body.facing).toBe("up");
    expect(body.walkPhase).toBeCloseTo(5.52 / 8, 6);
    expect(poseOf(member, body, 0, 0)).toEqual({ pose: "walk", frame: 0 });
  });

  it("stops a step on the waypoint it reaches and sits down facing the table at the end", () => {
    const { member, body } = walker();
    body.x = 24;
    body.y = 226;
    stepBody(body, member, 100);
    expect([body.x, body.y, body.path.length]).toEqual([24, 224, 4]);
    body.x = 52;
    body.y = 67;
    body.path = [{ x: 52, y: 68 }];
    stepBody(body, member, 100);
    expect(body).toMatchObject({ x: 52, y: 68, isMoving: false, walkPhase: 0, facing: "down" });
  });

  it("stands every body at its place without animation, leaving ones at the door at once", () => {
    const { member, bodies } = walker("leaving");
    syncBodies(bodies, [member], false);
    expect(bodies.get("a")).toMatchObject({ x: DOOR.x, y: DOOR.y, path: [] });
    expect(placeOf(member)).toEqual({ kind: "exit" });
  });

  it("places a bubble over the head, higher for the Boss and by desk", () => {
    const { member, body } = walker("working");
    body.x = 52;
    body.y = 68;
    expect(bubbleAnchor(body, member)).toEqual({ left: `${(60 / 400) * 100}%`, top: `${(66 / 260) * 100}%` });
    expect(bubbleAnchor(body, { ...member, isBoss: true }).top).toBe(`${(40 / 260) * 100}%`);
    expect(bubbleAnchor(body, { ...member, activity: "sleeping", isBoss: true }).top).toBe(`${(66 / 260) * 100}%`);
  });

  it("shades colours channel by channel within 0..255", () => {
    expect(shade("#eda152", 22)).toBe("#ffb768");
    expect(shade("#101010", -34)).toBe("#000000");
    expect(shade("#6f4630", -12)).toBe("#633a24");
  });
});
