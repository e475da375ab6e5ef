import QtTest
TestCase { name: "GalleryShots" }
