"""setup.py of the Python package's wheels, copied beside the package by package.py.

One wheel per platform: the package and the library built for that platform, in
bufkit/<platform>/. The package holds no extension module and calls the library through
ctypes, so one wheel serves every Python 3 of that platform: its tag is py3-none-<platform>,
given by package.py in BUFKIT_WHEEL_TAG, with the version in BUFKIT_VERSION.
"""

import os

from setuptools import setup
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel


class platform_distribution(Distribution):
    def has_ext_modules(self):
        return True  # the library makes it a platform package, installed as one


class platform_wheel(bdist_wheel):
    def get_tag(self):
        return "py3", "none", os.environ["BUFKIT_WHEEL_TAG"]


setup(
    name="bufkit",
    version=os.environ["BUFKIT_VERSION"],
    description="Byte buffers and MD5 digests for scripting hosts: bufkit for Python",
    license="MIT",
    python_requires=">=3.8",
    packages=["bufkit"],
    package_data={"bufkit": ["*/libbufkit.so", "*/bufkit.dll"]},
    distclass=platform_distribution,
    cmdclass={"bdist_wheel": platform_wheel},
    zip_safe=False,
)
