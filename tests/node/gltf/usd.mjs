// Reads a .usda with three.js's USD loader and prints, as JSON, what it finds: the stage's
// metadata and the ball's sampled attributes as its parser reads them, and the objects its
// composer builds (meshes with their positions and colours, cameras, animations).
import { readFileSync } from 'node:fs';
import * as THREE from 'three';
import { USDLoader } from 'three/addons/loaders/USDLoader.js';
import { USDAParser } from 'three/addons/loaders/usd/USDAParser.js';

const text = readFileSync(process.argv[2], 'utf8');
const { specsByPath } = new USDAParser().parseData(text);
const sampled = (path) => specsByPath[path]?.fields?.timeSamples ?? null;
const group = new USDLoader().parse(text);
group.updateMatrixWorld(true);
const meshes = {};
const cameras = {};
group.traverse((o) => {
  if (o.isMesh) {
    meshes[o.name] = {
      positions: Array.from(o.geometry.attributes.position.array),
      color: o.material.color.toArray(),
    };
  }
  if (o.isCamera) {
    const eye = o.getWorldPosition(new THREE.Vector3());
    const looking = o.getWorldDirection(new THREE.Vector3());
    cameras[o.name] = { fov: o.fov, aspect: o.aspect, near: o.near, far: o.far, eye: eye.toArray(), direction: looking.toArray() };
  }
});
console.log(JSON.stringify({
  stage: specsByPath['/'].fields,
  points: sampled('/World/ball.points'),
  velocities: sampled('/World/ball.velocities'),
  extent: sampled('/World/ball.extent'),
  meshes,
  cameras,
  animations: group.animations.length,
}));
