#!/usr/bin/python3
"""The converted facecam models on real pictures (scikit-image's astronaut
and coffee photos), run on the real runtime by the tests' onnx_eval program.

  test_models.py <onnx_eval program> <runtime library> <models folder>
"""
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

EVAL, RUNTIME, MODELS = sys.argv[1:4]
PICTURES = "/usr/lib/python3/dist-packages/skimage/data"


def picture(name, size):
    """The photo scaled to size x size, RGB 0..1, interleaved [H, W, 3]."""
    img = Image.open(os.path.join(PICTURES, name)).convert("RGB").resize((size, size), Image.BILINEAR)
    return np.asarray(img, np.float32) / 255.0


def run(model, inputs, outputs):
    """inputs: (name, array) with float32 or int64 arrays; gives the outputs
    as flat float32 arrays."""
    with tempfile.TemporaryDirectory() as tmp:
        args = [EVAL, RUNTIME, os.path.join(MODELS, model), tmp]
        for name, a in inputs:
            f = os.path.join(tmp, name + ".bin")
            np.ascontiguousarray(a).tofile(f)
            kind = "i64" if a.dtype == np.int64 else "f32"
            args += ["--in", name, kind, ",".join(str(d) for d in a.shape), f]
        for name in outputs:
            args += ["--out", name]
        done = subprocess.run(args, capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError("onnx_eval failed: " + done.stderr)
        return [np.fromfile(os.path.join(tmp, n + ".f32"), np.float32) for n in outputs]


# Places of the 512 x 512 astronaut photo, as fractions (x0, y0, x1, y1):
# the skin of the face, the suit's shoulders (left of the helmet she holds),
# the wall at the top right, the eyes and the mouth.
FACE = (0.36, 0.14, 0.52, 0.32)
SHOULDERS = (0.12, 0.51, 0.54, 0.66)
TOP_RIGHT = (0.91, 0.0, 1.0, 0.12)
LEFT_EYE, RIGHT_EYE, MOUTH = (0.405, 0.205), (0.475, 0.205), (0.44, 0.285)


def area(mask, box):
    n = mask.shape[0]
    x0, y0, x1, y1 = (int(round(v * n)) for v in box)
    return mask[y0:y1, x0:x1]


class Segmentation(unittest.TestCase):
    def test_person_against_background(self):
        x = picture("astronaut.png", 256).transpose(2, 0, 1)[None].copy()
        (alphas,) = run("selfie_segmentation.onnx", [("pixel_values", x)], ["alphas"])
        mask = alphas.reshape(256, 256)
        self.assertGreaterEqual(area(mask, FACE).mean(), 0.9)
        self.assertGreaterEqual(area(mask, SHOULDERS).mean(), 0.9)
        self.assertLessEqual(area(mask, TOP_RIGHT).mean(), 0.1)
        self.assertGreaterEqual(mask.min(), 0.0)
        self.assertLessEqual(mask.max(), 1.0)


def detect(name):
    """The detector's selected faces on the photo, [n, 16]."""
    x = picture(name, 128).transpose(2, 0, 1)[None].copy()
    (boxes,) = run("blazeface.onnx", [("image", x), ("conf_threshold", np.array([0.5], np.float32)),
                                      ("iou_threshold", np.array([0.3], np.float32)),
                                      ("max_detections", np.array([4], np.int64))], ["selectedBoxes"])
    return boxes.reshape(-1, 16)


def inside(point, box):
    """Whether (x, y) lies in (ymin, xmin, ymax, xmax)."""
    return box[1] <= point[0] <= box[3] and box[0] <= point[1] <= box[2]


class Detection(unittest.TestCase):
    def test_one_face_around_the_eyes_and_mouth(self):
        faces = detect("astronaut.png")
        self.assertEqual(faces.shape[0], 1, faces)
        face = faces[0]
        for point in (LEFT_EYE, RIGHT_EYE, MOUTH):
            self.assertTrue(inside(point, face[:4]), (point, face[:4]))
        # Key points: the eye on the picture's left, the other eye, the nose
        # tip, the mouth, the two sides of the head.
        keys = face[4:].reshape(6, 2)
        self.assertLess(keys[0][0], keys[2][0])
        self.assertGreater(keys[1][0], keys[2][0])
        self.assertLess(max(keys[0][1], keys[1][1]), keys[3][1])
        for k in keys[:4]:
            self.assertTrue(inside(k, face[:4]), (k, face[:4]))

    def test_no_face_in_a_coffee_cup(self):
        self.assertEqual(detect("coffee.png").shape[0], 0)


def mesh(img):
    """The mesh's 478 points (x, y, z) in pixels of its 256 x 256 input and
    its face-presence logit, for a PIL picture."""
    x = np.asarray(img.convert("RGB").resize((256, 256), Image.BILINEAR), np.float32)[None] / 255.0
    points, logit = run("face_mesh.onnx", [("input_12", x)], ["Identity", "Identity_1"])
    return points.reshape(478, 3), logit[0]


class Mesh(unittest.TestCase):
    def test_points_on_the_detected_face(self):
        # The mesh on a square around the detector's face, as the tracker
        # crops it, mapped back to units of the photo.
        face = detect("astronaut.png")[0]
        ymin, xmin, ymax, xmax = face[:4]
        side = max(xmax - xmin, ymax - ymin) * 1.9
        cx, cy = (xmin + xmax) / 2, (ymin + ymax) / 2
        photo = Image.open(os.path.join(PICTURES, "astronaut.png"))
        n = photo.size[0]
        box = tuple(int(round(v * n)) for v in (cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2))
        points, logit = mesh(photo.crop(box))
        self.assertGreater(logit, 0)
        scale = (box[2] - box[0]) / 256.0
        photo_points = np.stack([(box[0] + points[:, 0] * scale) / n, (box[1] + points[:, 1] * scale) / n], 1)
        nose, eye_l, eye_r = photo_points[1], photo_points[33], photo_points[263]
        self.assertTrue(inside(nose, face[:4]), (nose, face[:4]))
        self.assertLess(eye_l[0], nose[0])
        self.assertGreater(eye_r[0], nose[0])
        # The lips' points 13 and 14 between the nose and the chin (152), the
        # forehead (10) above the eyes; each iris between its eye's corners.
        self.assertLess(nose[1], photo_points[13][1])
        self.assertLess(photo_points[13][1], photo_points[14][1])
        self.assertLess(photo_points[14][1], photo_points[152][1])
        self.assertLess(photo_points[10][1], min(eye_l[1], eye_r[1]))
        for iris, (a, b) in ((468, (33, 133)), (473, (362, 263))):
            lo, hi = sorted((photo_points[a][0], photo_points[b][0]))
            self.assertTrue(lo < photo_points[iris][0] < hi, (iris, photo_points[iris], lo, hi))

    def test_no_face_in_a_coffee_cup(self):
        points, logit = mesh(Image.open(os.path.join(PICTURES, "coffee.png")))
        self.assertLess(logit, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
