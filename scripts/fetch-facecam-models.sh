#!/usr/bin/env bash
# Fetches the published MediaPipe models (Apache-2.0) that the facecam's
# models are converted from, into a cache folder outside the source tree, and
# prints the folder. The build converts them to ONNX
# (facecam/modelconv/convert_models.py) and puts the results in models/
# beside the program.
#
#   scripts/fetch-facecam-models.sh [cache folder]
# Default cache folder: $KORVEL_DEPS_CACHE, else ~/.cache/korvel-deps.
#
# The folder mediapipe-models-<tag> holds, from the npm packages below, each
# package checked against its known digest and each model against its own:
#   selfie_segmentation.tflite         @mediapipe/selfie_segmentation
#   face_detection_short_range.tflite  @mediapipe/face_detection
#   face_landmark_with_attention.tflite
#     @mediapipe/face_mesh, cut out of its packed assets file at the offsets
#     its loader script gives
#   NOTICE  where each file comes from and its licence
# When a finished folder is in the cache nothing is fetched. Without npm or
# the registry the script fails, and the build goes on without the models.
set -euo pipefail
TAG=2022-07
SEGMENTATION=0.1.1675465747
SEGMENTATION_SHA256=7767b33eaa68990ee06c28bbb89f39a13a47ebb07ff0f1fd4947d9e817bb9bf9
DETECTION=0.4.1657300184
DETECTION_SHA256=a118cde74923dc4435257fbfbb613464a0f58d115dff6314d4ff96c8aebf6419
MESH=0.4.1657299874
MESH_SHA256=c08a7e0742a326285da666cf81d77c8b6f3a181a2ee948cadaf166008e0d3bc7
declare -A MODEL_SHA256=(
  [selfie_segmentation.tflite]=8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27
  [face_detection_short_range.tflite]=3bc182eb9f33925d9e58b5c8d59308a760f4adea8f282370e428c51212c26633
  [face_landmark_with_attention.tflite]=883b7411747bac657c30c462d305d312e9dec6adbf8b85e2f5d8d722fca9455d
)
CACHE=${1:-${KORVEL_DEPS_CACHE:-$HOME/.cache/korvel-deps}}
DEST="$CACHE/mediapipe-models-$TAG"

complete() {
  [ -f "$DEST/.complete" ] || return 1
  for model in "${!MODEL_SHA256[@]}"; do
    [ -f "$DEST/$model" ] || return 1
  done
}
if complete; then
  echo "$DEST"
  exit 0
fi

mkdir -p "$CACHE"
# One fetch at a time per cache folder (parallel checkouts share it).
exec 9> "$CACHE/.mediapipe-models.lock"
flock 9
if complete; then
  echo "$DEST"
  exit 0
fi

for tool in npm tar sha256sum dd; do
  command -v "$tool" > /dev/null || { echo "fetch-facecam-models: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "$CACHE/.mediapipe-models.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out" "$work/npm"

# fetch <package> <version> <sha256>: the package's tarball, checked, unpacked
# into $work/npm/<package's short name>.
fetch() {
  local name=$1 version=$2 digest=$3 short=${1#@mediapipe/}
  echo "fetch-facecam-models: fetching $name $version" >&2
  if ! (cd "$work/npm" && npm pack --silent --ignore-scripts "$name@$version" > /dev/null); then
    echo "fetch-facecam-models: npm could not fetch $name@$version" >&2
    exit 1
  fi
  local tarball="$work/npm/mediapipe-$short-$version.tgz"
  if ! echo "$digest  $tarball" | sha256sum -c --status -; then
    echo "fetch-facecam-models: $(basename "$tarball") does not have the expected digest" >&2
    exit 1
  fi
  mkdir -p "$work/npm/$short"
  tar -xzf "$tarball" -C "$work/npm/$short"
}

fetch @mediapipe/selfie_segmentation "$SEGMENTATION" "$SEGMENTATION_SHA256"
cp "$work/npm/selfie_segmentation/package/selfie_segmentation.tflite" "$work/out/"
fetch @mediapipe/face_detection "$DETECTION" "$DETECTION_SHA256"
cp "$work/npm/face_detection/package/face_detection_short_range.tflite" "$work/out/"
fetch @mediapipe/face_mesh "$MESH" "$MESH_SHA256"
# The loader script lists each packed file as {"filename": ..., "start": ...,
# "end": ...}.
loader="$work/npm/face_mesh/package/face_mesh_solution_packed_assets_loader.js"
entry=$(grep -o '"filename": "[^"]*/face_landmark_with_attention.tflite", "start": [0-9]*, "end": [0-9]*' "$loader" || true)
start=$(echo "$entry" | sed -n 's/.*"start": \([0-9]*\).*/\1/p')
end=$(echo "$entry" | sed -n 's/.*"end": \([0-9]*\).*/\1/p')
if [ -z "$start" ] || [ -z "$end" ]; then
  echo "fetch-facecam-models: the face mesh loader does not list face_landmark_with_attention.tflite" >&2
  exit 1
fi
dd if="$work/npm/face_mesh/package/face_mesh_solution_packed_assets.data" \
  of="$work/out/face_landmark_with_attention.tflite" iflag=skip_bytes,count_bytes skip="$start" \
  count="$((end - start))" bs=1M status=none

for model in "${!MODEL_SHA256[@]}"; do
  if ! echo "${MODEL_SHA256[$model]}  $work/out/$model" | sha256sum -c --status -; then
    echo "fetch-facecam-models: $model does not have the expected digest" >&2
    exit 1
  fi
done

cat > "$work/out/NOTICE" <<NOTICE
MediaPipe models, Copyright The MediaPipe Authors, Apache License 2.0
(https://www.apache.org/licenses/LICENSE-2.0), from the npm registry:
  selfie_segmentation.tflite           @mediapipe/selfie_segmentation@$SEGMENTATION
  face_detection_short_range.tflite    @mediapipe/face_detection@$DETECTION
  face_landmark_with_attention.tflite  @mediapipe/face_mesh@$MESH (face_mesh_solution_packed_assets.data)
KORVEL converts them to ONNX at build time (facecam/modelconv).
NOTICE
echo "$TAG" > "$work/out/.complete"

rm -rf "$DEST"
mv "$work/out" "$DEST"
echo "$DEST"
