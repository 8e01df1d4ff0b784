"""setup.py of the Python package's wheels, copied beside the package by package.py.

One wheel per platform: the package and the library built for that platform, in
bufkit/<platform>/. The package calls the library through ctypes, so one wheel serves
every Python 3 of that platform: its tag is py3-none-<platform>, given by package.py in
BUFKIT_WHEEL_TAG, with the version in BUFKIT_VERSION. The Linux x86_64 wheel also holds
the cffi binding's compiled calls (bufkit/_cffi_calls.abi3.so), which that binding imports
where the interpreter can (CPython 3) and does without elsewhere. The package's
README.md is its description and LICENSE travels in its metadata; the cffi extra brings
what bufkit.cffi_binding needs.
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


with open("README.md", encoding="utf-8") as readme:
    description = readme.read()

setup(
    name="bufkit",
    version=os.environ["BUFKIT_VERSION"],
    description="Byte buffers and MD5 digests for scripting hosts: bufkit for Python",
    long_description=description,
    long_description_content_type="text/markdown",
    license="MIT",
    license_files=["LICENSE"],
    python_requires=">=3.8",
    packages=["bufkit"],
    package_data={"bufkit": ["*/libbufkit.so", "*/bufkit.dll", "*.abi3.so", "*.pyi", "py.typed"]},
    extras_require={"cffi": ["cffi>=1.12"]},
    distclass=platform_distribution,
    cmdclass={"bdist_wheel": platform_wheel},
    zip_safe=False,
)
