// Loads a .glb with three.js, plays its first animation to each time given and prints where
// the vertices of its node "ball" are then, in the scene's space, as JSON.
import { readFileSync } from 'node:fs';
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';

const [file, ...times] = process.argv.slice(2);
const bytes = readFileSync(file);
const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
const gltf = await new Promise((resolve, reject) => new GLTFLoader().parse(buffer, '', resolve, reject));
let mesh = null;
gltf.scene.getObjectByName('ball').traverse((o) => { if (o.isMesh) mesh = o; });
const mixer = new THREE.AnimationMixer(gltf.scene);
const action = mixer.clipAction(gltf.animations[0]);
// Played once and held at the end: a looping action wraps to its start at its last key.
action.setLoop(THREE.LoopOnce);
action.clampWhenFinished = true;
action.play();
const frames = [];
for (const t of times) {
  mixer.setTime(Number(t));
  gltf.scene.updateMatrixWorld(true);
  const points = [];
  for (let i = 0; i < mesh.geometry.attributes.position.count; ++i) {
    const v = mesh.getVertexPosition(i, new THREE.Vector3()).applyMatrix4(mesh.matrixWorld);
    points.push([v.x, v.y, v.z]);
  }
  frames.push(points);
}
console.log(JSON.stringify({
  skinned: mesh.isSkinnedMesh === true,
  duration: gltf.animations[0].duration,
  cameras: gltf.cameras.length,
  frames,
}));
